#include "ui/cp932.h"

#include <QByteArrayView>
#include <QStringDecoder>

namespace orvane::ui {

namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Half-width katakana A1h-DFh map straight onto U+FF61-U+FF9F.
constexpr bool IsHalfWidthKatakana(unsigned char byte)
{
    return byte >= 0xA1 && byte <= 0xDF;
}

}  // namespace

QString DecodeCp932(const char* bytes, std::size_t size)
{
    QString out;
    out.reserve(static_cast<qsizetype>(size));
    // ICU's table for this code page swaps the controls 1Ah, 1Ch and 7Fh the IBM way, so single
    // bytes are mapped here and only the two-byte characters go through the decoder, one at a
    // time: a pair without a character then costs exactly one replacement character.
    QStringDecoder decoder("windows-31j", QStringDecoder::Flag::Stateless);
    std::size_t i = 0;
    while (i < size) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (byte < 0x80) {
            out.append(QChar(byte));
            ++i;
        } else if (IsHalfWidthKatakana(byte)) {
            out.append(QChar(char16_t(0xFF61 + (byte - 0xA1))));
            ++i;
        } else if (IsCp932LeadByte(byte) && i + 1 < size &&
                   IsCp932TrailByte(static_cast<unsigned char>(bytes[i + 1]))) {
            const QString ch = decoder(QByteArrayView(bytes + i, 2));
            if (decoder.hasError() || ch.size() != 1) {
                out.append(QChar(kReplacement));
                // The error flag outlives resetState(): only a fresh decoder reports the next
                // character's error alone.
                decoder = QStringDecoder("windows-31j", QStringDecoder::Flag::Stateless);
            } else {
                out.append(ch);
            }
            i += 2;
        } else {
            // 80h, A0h, FDh-FFh, or a lead byte without a partner: the next byte is read anew.
            out.append(QChar(kReplacement));
            ++i;
        }
    }
    return out;
}

std::size_t Cp932WholeCharacterLength(const char* bytes, std::size_t size)
{
    std::size_t i = 0;
    while (i < size) {
        const auto byte = static_cast<unsigned char>(bytes[i]);
        if (IsCp932LeadByte(byte)) {
            if (i + 1 == size)
                return i;
            // Same pairing rule as the decoder: a lead byte takes its partner only when that is a
            // valid trail byte.
            i += IsCp932TrailByte(static_cast<unsigned char>(bytes[i + 1])) ? 2 : 1;
        } else {
            ++i;
        }
    }
    return size;
}

}  // namespace orvane::ui
