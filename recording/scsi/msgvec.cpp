/*
 * Builds and renders the engine's error records. MakeError copies at most kMaxArgs arguments for
 * each code, and ThrowError throws that record by value. MainText and SecondText look up a code's
 * format text and pass only the valid prefix of its arguments to FormatEngineText.
 * FormatEngineText walks the format text one conversion at a time and formats each conversion on
 * its own with a single typed argument.
 */
#include "recording/scsi/msgvec.h"

#include <algorithm>
#include <cstring>

#include <fmt/printf.h>

#include "recording/scsi/error_table.h"

namespace orvane::recording {

const std::string& MsgArg::Text() const
{
    // A function-level static lets a number argument still return a reference that stays valid
    // after the call.
    static const std::string empty;
    return IsText() ? std::get<std::string>(value_) : empty;
}

const char* MSGVEC::what() const noexcept
{
    return GetEngineErrorText(code);
}

std::string MSGVEC::MainText() const
{
    // The count fields are public and could hold anything, so clamping keeps first() in bounds; an
    // argCount of 12 uses 8 arguments and -1 uses none.
    return FormatEngineText(GetEngineErrorText(code),
                            std::span(args).first(std::clamp(argCount, 0, kMaxArgs)));
}

std::string MSGVEC::SecondText() const
{
    // With the default secondCode of 1, this renders whatever text the table holds for code 1.
    return FormatEngineText(GetEngineErrorText(secondCode),
                            std::span(secondArgs).first(std::clamp(secondArgCount, 0, kMaxArgs)));
}

MSGVEC MakeError(int32_t code, std::initializer_list<MsgArg> args, int32_t secondCode,
                 std::initializer_list<MsgArg> secondArgs)
{
    MSGVEC record;
    record.code = code;
    record.secondCode = secondCode;
    for (const MsgArg& a : args) {
        // Arguments beyond the eighth are dropped silently rather than reported.
        if (record.argCount == MSGVEC::kMaxArgs)
            break;
        record.args[record.argCount++] = a;
    }
    for (const MsgArg& a : secondArgs) {
        if (record.secondArgCount == MSGVEC::kMaxArgs)
            break;
        record.secondArgs[record.secondArgCount++] = a;
    }
    return record;
}

void ThrowError(int32_t code, std::initializer_list<MsgArg> args, int32_t secondCode,
                std::initializer_list<MsgArg> secondArgs)
{
    throw MakeError(code, args, secondCode, secondArgs);
}

std::string FormatEngineText(std::string_view format, std::span<const MsgArg> args)
{
    // For example, "Drive %s error %02lX" with arguments {"X", 42} becomes "Drive X error 2A".
    std::string out;
    size_t next = 0;
    size_t i = 0;
    while (i < format.size()) {
        char c = format[i];
        if (c != '%') {
            out += c;
            ++i;
            continue;
        }
        // One conversion: flags, width, precision and length, then the conversion character.
        size_t end = i + 1;
        auto skip = [&](const char* set) {
            while (end < format.size() && std::strchr(set, format[end]))
                ++end;
        };
        skip("-+ #0");       // flags
        skip("0123456789");  // width
        if (end < format.size() && format[end] == '.') {
            ++end;
            skip("0123456789");  // precision
        }
        skip("hl");                  // length
        // A format that ends inside a conversion, such as "50%" or "%5l", is copied out unchanged
        // from its '%'.
        if (end == format.size()) {  // a lone '%' at the end prints as it stands
            out.append(format.substr(i));
            break;
        }
        const char conv = format[end];
        const std::string conversion(format.substr(i, end - i + 1));
        i = end + 1;
        // "%%" prints one percent sign and uses no argument.
        if (conv == '%') {
            out += '%';
            continue;
        }
        const bool wantsText = conv == 's';
        const bool wantsNumber = std::strchr("diouxXc", conv) != nullptr;
        // A conversion such as "%f" is copied as written and does not advance the argument index.
        if (!wantsText && !wantsNumber) {  // not a conversion the texts use: keep it literally
            out += conversion;
            continue;
        }
        const MsgArg arg = next < args.size() ? args[next] : (wantsText ? MsgArg("") : MsgArg(0));
        // The index advances even when the type check below fails, so a mismatched argument is
        // used up and later conversions keep their positions.
        ++next;
        // For example, "%s" given the number 5 prints "?" and never reads a number as a string
        // pointer.
        if (arg.IsText() != wantsText) {
            out += '?';
            continue;
        }
        // The conversion is handed to the formatter alone with an argument of the type it asks
        // for, so the format text can never read something that isn't there.
        try {
            if (wantsText)
                out += fmt::sprintf(conversion, arg.Text());
            else
                out += fmt::sprintf(conversion, static_cast<unsigned long>(arg.Number()));
        } catch (const fmt::format_error&) {
            // A conversion that the formatter rejects becomes '?', so rendering an error text does
            // not itself throw.
            out += '?';
        }
    }
    return out;
}

}  // namespace orvane::recording
