#include "platform/window_destroyed.h"

#include <QCoreApplication>

#include <cstdint>
#include <cstring>

namespace orvane::platform {

namespace {

// The X11 protocol's DestroyNotify event: its code in the first byte (the top bit marks an event
// another client sent), then a pad byte, the sequence number (16 bits), the window the event was
// reported on and the destroyed window (32 bits each, in the machine's byte order).
constexpr std::uint8_t kDestroyNotify = 17;
constexpr std::size_t kDestroyedWindowAt = 8;

}  // namespace

WindowDestroyedWatch::WindowDestroyedWatch(std::function<quintptr()> windowId, std::function<void()> onDestroyed)
    : windowId_(std::move(windowId)), onDestroyed_(std::move(onDestroyed))
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->installNativeEventFilter(this);
}

WindowDestroyedWatch::~WindowDestroyedWatch()
{
    if (QCoreApplication* app = QCoreApplication::instance())
        app->removeNativeEventFilter(this);
}

bool WindowDestroyedWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
    if (eventType != "xcb_generic_event_t" || message == nullptr)
        return false;
    const auto* bytes = static_cast<const unsigned char*>(message);
    if ((bytes[0] & 0x7F) != kDestroyNotify)
        return false;
    std::uint32_t destroyed = 0;
    std::memcpy(&destroyed, bytes + kDestroyedWindowAt, sizeof destroyed);
    // The id asked now: a window the toolkit itself destroyed to make anew has another one.
    const quintptr watched = windowId_ ? windowId_() : 0;
    if (watched != 0 && destroyed == watched && onDestroyed_)
        onDestroyed_();
    return false;  // the toolkit sees the event as before
}

}  // namespace orvane::platform
