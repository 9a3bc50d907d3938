/*
 * Delivers AppMessages under one registered QEvent type: sent directly on the receiver's thread,
 * otherwise allocated, passed to HandOver and posted; DispatchAppMessage calls TakeOver on each
 * event it sees.
 */
#include "platform/app_messages.h"
#include "platform/posted_event_handover.h"

#include <QCoreApplication>
#include <QObject>
#include <QThread>

#include <utility>

namespace orvane::platform {

// Checks the numbering: 0x8000 + 1 is 32769 and 0x8000 + 13 is 32781.
static_assert(WM_TARGET_SELECTED == 32769 && WM_CHOICE_CLICKED == 32781);

QString StatusTextForDisplay(const QString& text)
{
    if (text.size() <= kStatusTextMaxLength)
        return text;
    qsizetype length = kStatusTextMaxLength;
    // Example: with 256 units where unit 255 is a high surrogate, the cut keeps 254 so the pair is
    // not split.
    if (text.at(length - 1).isHighSurrogate())
        --length;
    return text.left(length);
}

AppMessageEvent::AppMessageEvent(AppMessage message)
    : QEvent(EventType()), message_(std::move(message))
{
}

QEvent::Type AppMessageEvent::EventType()
{
    // A function-local static registers once, even with concurrent first calls, so every message
    // shares one type.
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

bool DispatchAppMessage(QEvent* event, AppMessageHandler& handler)
{
    if (event == nullptr)
        return false;
    TakeOver(event);
    if (event->type() != AppMessageEvent::EventType())
        return false;
    handler.OnAppMessage(static_cast<AppMessageEvent*>(event)->Message());
    return true;
}

void SendAppMessage(QObject* receiver, const AppMessage& message)
{
    if (receiver == nullptr)
        return;
    if (receiver->thread() == QThread::currentThread()) {
        // A stack event is enough here because sendEvent returns only after the handler has run.
        AppMessageEvent event(message);
        QCoreApplication::sendEvent(receiver, &event);
    } else {
        // Qt takes ownership of a posted event and keeps the order of posts of equal priority.
        auto* event = new AppMessageEvent(message);
        HandOver(event);
        QCoreApplication::postEvent(receiver, event);
    }
}

void SendAppMessage(QObject* receiver, unsigned message, std::uintptr_t wParam,
                    std::intptr_t lParam)
{
    SendAppMessage(receiver, AppMessage{message, wParam, lParam, {}});
}

void SendStatusText(QObject* receiver, const QString& text)
{
    SendAppMessage(receiver, AppMessage{WM_SET_STATUS_TEXT, 0, 0, text});
}

}  // namespace orvane::platform
