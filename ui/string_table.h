#pragma once
// The text table: every text the user sees is an entry of g_strTable, addressed by number and
// filled once from "StringTable.dat" in the program folder (code page 932, CR LF line ends).
//
// File layout: line 1 holds the number L of the last entry to read; then pairs of lines follow,
// an entry number and that entry's text. Pairs may come in any order and a later pair replaces an
// earlier one; loading ends after the pair numbered L. Entries the file doesn't name stay empty.
//
// The table is filled on the UI thread before any worker starts and is read-only afterwards, so
// workers read it without a lock.

#include <QString>
#include <QStringList>

#include <array>

class QIODevice;

namespace orvane::ui {

inline constexpr int kStringTableSize = 1000;
// The longest text line in bytes; a longer line keeps this many bytes and loses the rest.
inline constexpr int kStringTableLineCapacity = 1023;

// Entries 0 to 999, empty until loaded.
extern std::array<QString, kStringTableSize> g_strTable;
// The folder that holds the program, without a trailing separator; set at start-up.
extern QString g_strProgramFolder;
// The face name of the dialogs' fonts; set at start-up.
extern QString g_strDialogFont;

// The dialogs' font face from the program's arguments (program name first, the application
// object's own options already taken out): the rest of the command line joined by single blanks,
// or "MS Shell Dlg" when there is none.
QString DialogFontFromArguments(const QStringList& arguments);

// Entry `number` of g_strTable, or an empty text when the number is outside the table.
QString TableText(int number);

class CStringTableLoader {
public:
    CStringTableLoader() = default;
    // Reads the file at `path` into g_strTable; entries read before a failure stay. Returns what
    // the user is to be told, once: "String table not present" for a missing or unreadable file,
    // "Error reading string table" for one that ends before entry L, nothing when it loaded. The
    // loader shows no box itself (boxes take their texts from the table, not the other way).
    QString LoadStringTable(const QString& path);
};

// Reads one line of `file` into `buffer` (capacity + 1 bytes) and terminates it with a zero byte.
// CR LF ends a line and is not stored. A CR followed by any other byte is stored and that byte is
// dropped; a lone LF is an ordinary byte. A line longer than `capacity` keeps its first `capacity`
// bytes, cut back to a whole code page 932 character, and the rest of it is skipped, so the lines
// after it stay in step. Sets `endOfFile` when the file has no more bytes; the caller clears it
// before the first call. Returns the number of bytes stored.
int ReadTextLine(QIODevice* file, char* buffer, int capacity, bool& endOfFile);

// An entry number as the C library's atoi reads it (leading white space, an optional sign, decimal
// digits; anything else ends the number; no digits read as 0), saturated at the int range.
int ParseEntryNumber(const char* text);

}  // namespace orvane::ui
