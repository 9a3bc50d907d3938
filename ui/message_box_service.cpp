/*
 * Routes every message box to one installed service, which runs on the UI thread. An atomic
 * pointer holds the service; it starts at the plain box defined here, SetMessageBoxService swaps
 * it and ShowHere calls it. AppMessageBox shows a box at once on the UI thread, or when no
 * application object exists. From any other thread it asks through the program's QuestionChannel,
 * while the Post functions queue a box and do not wait. SafeDefaultAnswer supplies the answer when
 * nobody can give one.
 */
#include "ui/message_box_service.h"

#include "platform/ui_handover.h"
#include "ui/string_table.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>

#include <atomic>
#include <cstdio>

namespace orvane::ui {

namespace {

// The stand-in until the skinned box is installed: Qt's plain box, or a line on standard error
// when the program runs without a window system.
class PlainMessageBox final : public MessageBoxService {
public:
    int Show(const QString& text, unsigned type) override
    {
        // A core-only application, or no application at all, has no widgets to show. The text goes
        // to standard error and the box answers as if it had been dismissed.
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
            return SafeDefaultAnswer(type);
        }
        QMessageBox box;
        box.setWindowTitle(QStringLiteral("ORVANE creator 1.0"));
        box.setTextFormat(Qt::PlainText);
        box.setText(text);
        // Only the low four bits choose the buttons, and any other set gets a lone OK. The escape
        // button makes closing the box count as the safe answer.
        switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL:
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            box.setEscapeButton(QMessageBox::Cancel);
            break;
        case MB_YESNO:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            box.setEscapeButton(QMessageBox::No);
            break;
        default:
            box.setStandardButtons(QMessageBox::Ok);
            break;
        }
        switch (box.exec()) {
        case QMessageBox::Ok: return IDOK;
        case QMessageBox::Cancel: return IDCANCEL;
        case QMessageBox::Yes: return IDYES;
        case QMessageBox::No: return IDNO;
        // Any result not mapped above falls back to the safe answer for the box's button set.
        default: return SafeDefaultAnswer(type);
        }
    }
};

PlainMessageBox g_plainMessageBox;
std::atomic<MessageBoxService*> g_messageBoxService{&g_plainMessageBox};

int ShowHere(const QString& text, unsigned type)
{
    return g_messageBoxService.load()->Show(text, type);
}

}  // namespace

MessageBoxService* SetMessageBoxService(MessageBoxService* service)
{
    // A null service reinstalls the plain box, so the pointer is never null. The caller gets back
    // whichever service was installed before.
    return g_messageBoxService.exchange(service != nullptr ? service : &g_plainMessageBox);
}

int AppMessageBox(const QString& text, unsigned type)
{
    QCoreApplication* app = QCoreApplication::instance();
    // Without an application object there is no UI thread to hand the box to, so it is shown on
    // the calling thread.
    if (app == nullptr || app->thread() == QThread::currentThread())
        return ShowHere(text, type);
    return AskMessageBox(ProgramQuestions(), text, type);
}

int AppMessageBoxText(int textNumber, unsigned type)
{
    return AppMessageBox(TableText(textNumber), type);
}

void PostMessageBox(const QString& text, unsigned type)
{
    // The lambda holds its own copy of the text, so the caller's string may go away before the UI
    // thread runs it.
    orvane::platform::PostToUiThread([text, type] { ShowHere(text, type); });
}

void PostMessageBoxText(int textNumber, unsigned type)
{
    // The table is read where it was filled, on the UI thread.
    orvane::platform::PostToUiThread([textNumber, type] { ShowHere(TableText(textNumber), type); });
}

int AskMessageBox(orvane::platform::QuestionChannel& channel, const QString& text, unsigned type)
{
    // The safe answer goes to the channel together with the question, as the answer for a channel
    // that closes first.
    return channel.Ask([text, type] { return ShowHere(text, type); }, SafeDefaultAnswer(type));
}

int AskMessageBoxText(orvane::platform::QuestionChannel& channel, int textNumber, unsigned type)
{
    return channel.Ask([textNumber, type] { return ShowHere(TableText(textNumber), type); },
                       SafeDefaultAnswer(type));
}

orvane::platform::QuestionChannel& ProgramQuestions()
{
    static orvane::platform::QuestionChannel channel;
    return channel;
}

int SafeDefaultAnswer(unsigned type)
{
    // Example: MB_YESNO with high bits set, 0x34, masks to 0x4 and gives IDNO. MB_OK and any
    // unknown set give IDOK.
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    default: return IDOK;
    }
}

}  // namespace orvane::ui
