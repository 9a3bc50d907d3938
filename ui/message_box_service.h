#pragma once
// The program's message boxes. Every box runs the installed MessageBoxService on the UI thread.
// The skinned box plugs in as the service; until then a plain box stands in.
//
// How a worker thread hands a box over (platform/ui_handover.h): a box that only informs is
// posted and the worker goes on; a box whose answer the worker needs is a question asked through
// its owner's QuestionChannel, which the owner closes before it joins the worker.

#include <QString>

namespace orvane::platform {
class QuestionChannel;
}

namespace orvane::ui {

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

// Shows a box and returns the answer. On the UI thread at once; from a worker it is a question on
// the program's own channel (ProgramQuestions).
int AppMessageBox(const QString& text, unsigned type = MB_OK);
// The same with the text of text-table entry `textNumber`.
int AppMessageBoxText(int textNumber, unsigned type = MB_OK);

// A box that only informs: shown later on the UI thread; returns at once, on any thread.
void PostMessageBox(const QString& text, unsigned type = MB_OK);
void PostMessageBoxText(int textNumber, unsigned type = MB_OK);

// A question through `channel`: the answer, or the safe answer when the channel is closed first.
int AskMessageBox(orvane::platform::QuestionChannel& channel, const QString& text, unsigned type);
int AskMessageBoxText(orvane::platform::QuestionChannel& channel, int textNumber, unsigned type);

// The channel AppMessageBox asks through from a worker that has no channel of its own. The
// application closes it before it joins its threads at exit.
orvane::platform::QuestionChannel& ProgramQuestions();

// The answer a box gives when nobody can answer it: the safe one, which never counts as "Yes" or
// "go on".
int SafeDefaultAnswer(unsigned type);

}  // namespace orvane::ui
