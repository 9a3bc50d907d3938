#pragma once
// The program's message boxes. Every box goes through AppMessageBox, which runs the installed
// MessageBoxService on the UI thread: a call from a worker thread waits there until the user has
// answered. The skinned box plugs in as the service; until then a plain box stands in.
//
// A worker that asks must not hold anything the UI thread may wait for, and the UI thread must
// never block joining a worker that may be asking.

#include <QString>

// Button sets (the low bits of a box type; other bits are ignored).
inline constexpr unsigned MB_OK = 0x0;
inline constexpr unsigned MB_OKCANCEL = 0x1;
inline constexpr unsigned MB_YESNO = 0x4;
inline constexpr unsigned MB_TYPEMASK = 0xF;

// Answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

class MessageBoxService {
public:
    virtual ~MessageBoxService() = default;
    // Shows `text` as plain text (never as markup or a format) with the buttons of `type` and
    // returns the answer. Always called on the UI thread.
    virtual int Show(const QString& text, unsigned type) = 0;
};

// Installs `service` (not owned; null restores the plain default) and returns the one it replaces.
// Called on the UI thread while no box is showing.
MessageBoxService* SetMessageBoxService(MessageBoxService* service);

// Shows a box and returns the answer. Callable from any thread.
int AppMessageBox(const QString& text, unsigned type = MB_OK);
// The same with the text of text-table entry `textNumber`.
int AppMessageBoxText(int textNumber, unsigned type = MB_OK);

// The answer a box gives when nobody can answer it: the safe one, which never counts as "Yes" or
// "go on".
int SafeDefaultAnswer(unsigned type);
