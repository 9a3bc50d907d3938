#pragma once
// Code page 932 (Japanese Windows Shift-JIS with the NEC and IBM extensions) to UTF-16.

#include <QString>

#include <cstddef>

namespace orvane::ui {

// True for a byte that starts a two-byte character.
constexpr bool IsCp932LeadByte(unsigned char byte)
{
    return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

// True for a byte that can follow a lead byte.
constexpr bool IsCp932TrailByte(unsigned char byte)
{
    return byte >= 0x40 && byte <= 0xFC && byte != 0x7F;
}

// Decodes `size` bytes. Bytes 00h-7Fh are ASCII (5Ch is the backslash, 7Eh the tilde); a byte or
// pair that has no character becomes U+FFFD and decoding goes on with the next byte after it.
QString DecodeCp932(const char* bytes, std::size_t size);

// The length of the longest prefix of bytes[0, size) that ends on a character boundary: one byte
// shorter than `size` when the last byte is a lead byte whose partner is missing.
std::size_t Cp932WholeCharacterLength(const char* bytes, std::size_t size);

}  // namespace orvane::ui
