#pragma once
// The engine's error record: a main code with up to eight arguments and the underlying cause
// (a second code) with up to eight of its own. The engine throws it by value at its interface;
// the client turns both codes into text with GetEngineErrorText and FormatEngineText.

#include <array>
#include <cstdint>
#include <exception>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace orvane::recording {

// One argument of an error text: a number for "%lu" / "%02lX" or a text for "%s". Numbers keep
// the record's 32-bit width.
class MsgArg {
public:
    MsgArg() = default;
    template <typename T>
    requires std::is_integral_v<T>
    MsgArg(T number) : value_(static_cast<uint32_t>(number)) {}
    MsgArg(std::string text) : value_(std::move(text)) {}
    MsgArg(const char* text) : value_(std::string(text ? text : "")) {}

    bool IsText() const { return std::holds_alternative<std::string>(value_); }
    // 0 for a text.
    uint32_t Number() const { return IsText() ? 0 : std::get<uint32_t>(value_); }
    // Empty for a number.
    const std::string& Text() const;

    friend bool operator==(const MsgArg&, const MsgArg&) = default;

private:
    std::variant<uint32_t, std::string> value_{uint32_t{0}};
};

class MSGVEC : public std::exception {
public:
    static constexpr int kMaxArgs = 8;

    int32_t code = 0;                           // main engine code
    int32_t argCount = 0;                       // valid entries of args (0..8)
    int32_t secondCode = 1;                     // the cause; 1 when there is none
    int32_t secondArgCount = 0;                 // valid entries of secondArgs (0..8)
    std::array<MsgArg, kMaxArgs> args{};        // entries beyond argCount are 0
    std::array<MsgArg, kMaxArgs> secondArgs{};  // entries beyond secondArgCount are 0

    // The main code's format text (never null).
    const char* what() const noexcept override;

    // The main and the second code's texts filled with their arguments.
    std::string MainText() const;
    std::string SecondText() const;
};

// Builds a record; arguments beyond eight are dropped.
MSGVEC MakeError(int32_t code, std::initializer_list<MsgArg> args = {}, int32_t secondCode = 1,
                 std::initializer_list<MsgArg> secondArgs = {});

[[noreturn]] void ThrowError(int32_t code, std::initializer_list<MsgArg> args = {},
                             int32_t secondCode = 1, std::initializer_list<MsgArg> secondArgs = {});

// Fills a printf-style error text with typed arguments. Conversions take the arguments in order;
// "%s" wants a text and the integer conversions a number, and a mismatch prints "?" instead of
// reading the argument as something it is not. Missing arguments count as 0 (or an empty text).
std::string FormatEngineText(std::string_view format, std::span<const MsgArg> args);

}  // namespace orvane::recording
