// The code page 932 decoder against glibc's iconv, an independent table, over every single byte
// and every lead/trail pair.

#include "ui/cp932.h"

#include <QString>

#include <gtest/gtest.h>

#include <iconv.h>

#include <cerrno>
#include <optional>
#include <string>

using namespace orvane::ui;

namespace {

// glibc's reading of `bytes`, or nothing when it has no character for them.
class IconvCp932 {
public:
    IconvCp932() : cd_(iconv_open("UTF-16LE", "CP932")) {}
    ~IconvCp932()
    {
        if (Valid())
            iconv_close(cd_);
    }
    IconvCp932(const IconvCp932&) = delete;
    IconvCp932& operator=(const IconvCp932&) = delete;

    bool Valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    std::optional<std::u16string> Decode(const std::string& bytes)
    {
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        char16_t out[8] = {};
        char* in = const_cast<char*>(bytes.data());
        std::size_t inLeft = bytes.size();
        char* outPtr = reinterpret_cast<char*>(out);
        std::size_t outLeft = sizeof out;
        if (iconv(cd_, &in, &inLeft, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || inLeft != 0)
            return std::nullopt;
        return std::u16string(out, (sizeof out - outLeft) / sizeof(char16_t));
    }

private:
    iconv_t cd_;
};

std::u16string Ours(const std::string& bytes)
{
    const QString s = DecodeCp932(bytes.data(), bytes.size());
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), std::size_t(s.size()));
}

TEST(Cp932, AgreesWithIconvOnEveryCode)
{
    IconvCp932 oracle;
    ASSERT_TRUE(oracle.Valid()) << "glibc has no CP932 converter";

    int characters = 0;
    int unmapped = 0;
    auto check = [&](const std::string& bytes) {
        const auto want = oracle.Decode(bytes);
        const std::u16string got = Ours(bytes);
        if (want) {
            ++characters;
            EXPECT_EQ(got, *want) << std::hex << "bytes " << int(static_cast<unsigned char>(bytes[0]))
                                  << (bytes.size() > 1 ? int(static_cast<unsigned char>(bytes[1])) : 0);
        } else {
            ++unmapped;
            EXPECT_EQ(got, u"\uFFFD") << std::hex << "bytes " << int(static_cast<unsigned char>(bytes[0]))
                                      << (bytes.size() > 1 ? int(static_cast<unsigned char>(bytes[1])) : 0);
        }
    };
    for (int b = 0; b < 256; ++b)
        check(std::string(1, char(b)));
    for (int lead = 0; lead < 256; ++lead) {
        if (!IsCp932LeadByte(static_cast<unsigned char>(lead)))
            continue;
        for (int trail = 0; trail < 256; ++trail) {
            if (IsCp932TrailByte(static_cast<unsigned char>(trail)))
                check(std::string{char(lead), char(trail)});
        }
    }
    // The code page's full repertoire: 128 ASCII, 63 half-width katakana, the two-byte rows.
    EXPECT_GT(characters, 9700);
    EXPECT_GT(unmapped, 0);
}

TEST(Cp932, ABadByteCostsOneReplacementAndDecodingGoesOn)
{
    const struct {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"", u""},
        {"abc", u"abc"},
        {"\x82\xa0\x82\xa2", u"あい"},
        {"\x81 x", u"\uFFFD x"},  // lead byte with a byte that can't follow it
        {"\x81\x7f"
         "a",
         u"\uFFFD\x7f"
         "a"},                              // 7Fh is no trail byte
        {"a\x82", u"a\uFFFD"},              // lead byte cut off at the end
        {"\x85\x40\x82\xa0", u"\uFFFDあ"},  // a valid pair shape without a character
        {"\x80\xa0\xfd\xfe\xff", u"\uFFFD\uFFFD\uFFFD\uFFFD\uFFFD"},
        {"\x85\x85\xa0", u"\uFFFD\uFFFD"},  // 85h 85h pairs up (unmapped); A0h alone is no character
    };
    for (const auto& c : cases)
        EXPECT_EQ(Ours(c.bytes), c.text) << c.bytes;
}

TEST(Cp932, WholeCharacterLengthNeverEndsInsideAPair)
{
    const struct {
        std::string bytes;
        std::size_t length;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"ab\x82", 2},
        {"\x82\xa0", 2},
        {"\x82\xa0\x82", 2},
        {"\x82\x82", 2},  // a lead byte taken as the trail of the one before
        {"\x82\x82\x82", 2},
        {"\x81 \x82", 2},  // a lead byte without a valid partner stands alone
        {"\xb1\x82", 1},   // half-width katakana is one byte
    };
    for (const auto& c : cases)
        EXPECT_EQ(Cp932WholeCharacterLength(c.bytes.data(), c.bytes.size()), c.length) << c.bytes;
}

}  // namespace
