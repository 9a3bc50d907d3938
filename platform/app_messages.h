#pragma once
// The program's private window messages and the layer that delivers them.
//
// Workers, lists and dialogs tell the main window (and the conversion dialog) what happened with
// one of thirteen messages numbered from WM_APP. Here a message is an AppMessage carried by a
// custom QEvent to the receiver's handler:
//   - sent on the receiver's own thread (the UI thread), the handler runs before SendAppMessage
//     returns, as callers such as CREATE rely on;
//   - sent from any other thread, it is queued and handled on the receiver's thread in the order
//     sent. No sender ever reads a handler's result, so a worker never waits for the UI thread and
//     can't deadlock against a UI thread that is waiting for it.
//
// Payloads that cross threads are values: numbers in wParam/lParam, the status text as a QString.
// Pointer payloads (a target record, a choice list) are only sent on the UI thread.
//
// Messages are the "telling" half of the contract between workers and the UI thread; boxes and
// questions from workers, and how an owner stops its workers, are in ui_handover.h.

#include <QEvent>
#include <QString>

#include <cstdint>

class QObject;

inline constexpr unsigned WM_APP = 0x8000;

inline constexpr unsigned WM_TARGET_SELECTED = WM_APP + 1;  // wParam: DriveInfo* or 0
inline constexpr unsigned WM_UPDATE_PROGRESS = WM_APP + 2;  // wParam: value; lParam: mode 0, 1, 2
inline constexpr unsigned WM_CONVERSION_ENDED = WM_APP + 3;
inline constexpr unsigned WM_CONVERSION_STARTED = WM_APP + 4;  // wParam: the conversion core
inline constexpr unsigned WM_CLOSE_CONVERTER = WM_APP + 5;
inline constexpr unsigned WM_JOB_STARTED = WM_APP + 6;
inline constexpr unsigned WM_JOB_ENDED = WM_APP + 7;
inline constexpr unsigned WM_SET_PROGRESS_RANGE = WM_APP + 8;  // wParam: range; lParam: 2 = dialog
inline constexpr unsigned WM_SET_STATUS_TEXT = WM_APP + 9;     // text: the status text
inline constexpr unsigned WM_COPY_ENDED = WM_APP + 10;
inline constexpr unsigned WM_LIST_CHANGED = WM_APP + 11;
inline constexpr unsigned WM_ENABLE_CONTROLS = WM_APP + 12;  // wParam: non-zero enables
inline constexpr unsigned WM_CHOICE_CLICKED = WM_APP + 13;   // wParam: CChoiceList*; lParam: index

namespace orvane::platform {

// One message as its handler sees it.
struct AppMessage {
    unsigned message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    // The status text of WM_SET_STATUS_TEXT, whole; the receiver cuts it where it shows it
    // (StatusTextForDisplay). Empty for every other message.
    QString text;
};

// The longest status text the status line and the progress dialog show, in UTF-16 code units.
inline constexpr int kStatusTextMaxLength = 255;

// The first kStatusTextMaxLength code units of a status text, never ending inside a surrogate
// pair.
QString StatusTextForDisplay(const QString& text);

// The event that carries an AppMessage. All thirteen messages share one event type, registered
// with Qt once, so they never collide with another component's custom events.
class AppMessageEvent : public QEvent {
public:
    explicit AppMessageEvent(AppMessage message);
    static QEvent::Type EventType();
    const AppMessage& Message() const { return message_; }

private:
    AppMessage message_;
};

// What a receiver implements. A receiver is a QObject (a window) that also derives from this
// class and routes its events here:
//     bool event(QEvent* e) override { return DispatchAppMessage(e, *this) || QDialog::event(e); }
class AppMessageHandler {
public:
    virtual ~AppMessageHandler() = default;
    // Runs on the receiver's thread. The result mirrors the message's documented result; no sender
    // reads it.
    virtual std::intptr_t OnAppMessage(const AppMessage& message) = 0;
};

// Hands an AppMessageEvent to the handler and returns true; returns false for any other event.
bool DispatchAppMessage(QEvent* event, AppMessageHandler& handler);

// Delivers a message to the receiver: directly when called on the receiver's thread, queued from
// any other thread. The receiver must outlive every message queued to it from a worker (whoever
// starts a worker joins it before the window dies); Qt drops events still queued for a deleted
// receiver.
void SendAppMessage(QObject* receiver, const AppMessage& message);
void SendAppMessage(QObject* receiver, unsigned message, std::uintptr_t wParam = 0,
                    std::intptr_t lParam = 0);

// WM_SET_STATUS_TEXT with its text.
void SendStatusText(QObject* receiver, const QString& text);

// Carries a pointer in wParam; only ever on the UI thread, where the pointee's owner lives.
template <typename T>
std::uintptr_t PointerParam(T* pointer)
{
    return reinterpret_cast<std::uintptr_t>(pointer);
}
template <typename T>
T* ParamPointer(std::uintptr_t param)
{
    return reinterpret_cast<T*>(param);
}

}  // namespace orvane::platform
