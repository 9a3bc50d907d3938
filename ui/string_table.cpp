#include "ui/string_table.h"

#include "ui/cp932.h"

#include <QFile>
#include <QIODevice>
#include <QStringList>

#include <climits>
#include <cstring>

namespace orvane::ui {

std::array<QString, kStringTableSize> g_strTable;
QString g_strProgramFolder;
QString g_strDialogFont;

namespace {

constexpr char kCR = '\r';
constexpr char kLF = '\n';

const char* const kTableMissing = "String table not present";
const char* const kTableUnreadable = "Error reading string table";

// Consumes the rest of a line that was cut, by the same rules as reading it: CR LF ends it, and a
// CR takes the byte after it along.
void SkipRestOfLine(QIODevice* file, bool& endOfFile)
{
    char byte = 0;
    while (file->getChar(&byte)) {
        if (byte != kCR)
            continue;
        char next = 0;
        if (!file->getChar(&next))
            break;
        if (next == kLF)
            return;
    }
    endOfFile = true;
}

bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

QString DialogFontFromArguments(const QStringList& arguments)
{
    const QString face = arguments.mid(1).join(QLatin1Char(' '));
    return face.isEmpty() ? QStringLiteral("MS Shell Dlg") : face;
}

QString TableText(int number)
{
    if (number < 0 || number >= kStringTableSize)
        return {};
    return g_strTable[static_cast<std::size_t>(number)];
}

int ReadTextLine(QIODevice* file, char* buffer, int capacity, bool& endOfFile)
{
    if (file == nullptr || buffer == nullptr || capacity <= 0)
        return 0;
    int length = 0;
    for (;;) {
        char byte = 0;
        if (!file->getChar(&byte)) {
            endOfFile = true;
            buffer[length] = 0;
            return length;
        }
        if (byte == kCR) {
            char next = 0;
            if (file->getChar(&next) && next == kLF) {
                buffer[length] = 0;
                return length;
            }
            // A lone CR is kept and the byte after it is dropped; when the file ends right after
            // the CR, the next read reports the end.
        }
        buffer[length++] = byte;
        if (length == capacity) {
            length = static_cast<int>(Cp932WholeCharacterLength(buffer, static_cast<std::size_t>(length)));
            buffer[length] = 0;
            SkipRestOfLine(file, endOfFile);
            return length;
        }
    }
}

int ParseEntryNumber(const char* text)
{
    if (text == nullptr)
        return 0;
    while (IsBlank(*text))
        ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') {
        negative = *text == '-';
        ++text;
    }
    // Accumulate towards the sign so that INT_MIN itself is reachable, then saturate.
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        const int digit = *text - '0';
        value = negative ? value * 10 - digit : value * 10 + digit;
        if (value > INT_MAX)
            return INT_MAX;
        if (value < INT_MIN)
            return INT_MIN;
    }
    return static_cast<int>(value);
}

QString CStringTableLoader::LoadStringTable(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString::fromLatin1(kTableMissing);

    char line[kStringTableLineCapacity + 1];
    bool endOfFile = false;
    ReadTextLine(&file, line, kStringTableLineCapacity, endOfFile);
    if (endOfFile)
        return QString::fromLatin1(kTableUnreadable);
    const int last = ParseEntryNumber(line);

    for (;;) {
        const int numberLength = ReadTextLine(&file, line, kStringTableLineCapacity, endOfFile);
        if (endOfFile && numberLength == 0) {
            // Nothing is left for another pair. Stopping here without storing anything keeps an
            // entry already loaded from being overwritten by an empty text.
            return 0 < last ? QString::fromLatin1(kTableUnreadable) : QString();
        }
        const int number = ParseEntryNumber(line);
        const int textLength = ReadTextLine(&file, line, kStringTableLineCapacity, endOfFile);
        if (endOfFile && number < last) {
            // The file ended inside the pairs before entry L: this pair is incomplete.
            return QString::fromLatin1(kTableUnreadable);
        }
        // Numbers outside the table are skipped; the pairs after them still load.
        // A text is a C string: a zero byte in the line ends it.
        if (number >= 0 && number < kStringTableSize)
            g_strTable[static_cast<std::size_t>(number)] =
                DecodeCp932(line, ::strnlen(line, static_cast<std::size_t>(textLength)));
        if (number == last || endOfFile)
            return QString();
    }
}

}  // namespace orvane::ui
