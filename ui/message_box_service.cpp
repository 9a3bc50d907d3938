#include "ui/message_box_service.h"

#include "ui/string_table.h"

#include <QApplication>
#include <QCoreApplication>
#include <QMessageBox>
#include <QMetaObject>
#include <QThread>

#include <atomic>
#include <cstdio>

namespace {

// The stand-in until the skinned box is installed: Qt's plain box, or a line on standard error
// when the program runs without a window system.
class PlainMessageBox final : public MessageBoxService {
public:
    int Show(const QString& text, unsigned type) override
    {
        if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
            std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
            return SafeDefaultAnswer(type);
        }
        QMessageBox box;
        box.setWindowTitle(QStringLiteral("ORVANE creator 1.0"));
        box.setTextFormat(Qt::PlainText);
        box.setText(text);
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

} // namespace

MessageBoxService* SetMessageBoxService(MessageBoxService* service)
{
    return g_messageBoxService.exchange(service != nullptr ? service : &g_plainMessageBox);
}

int AppMessageBox(const QString& text, unsigned type)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr || app->thread() == QThread::currentThread())
        return ShowHere(text, type);
    // A worker waits here while the UI thread shows the box.
    int answer = SafeDefaultAnswer(type);
    QMetaObject::invokeMethod(
        app, [&answer, &text, type] { answer = ShowHere(text, type); },
        Qt::BlockingQueuedConnection);
    return answer;
}

int AppMessageBoxText(int textNumber, unsigned type)
{
    return AppMessageBox(TableText(textNumber), type);
}

int SafeDefaultAnswer(unsigned type)
{
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return IDCANCEL;
    case MB_YESNO: return IDNO;
    default: return IDOK;
    }
}
