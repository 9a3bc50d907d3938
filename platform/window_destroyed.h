#pragma once
// Notices that a window of the program was destroyed by someone else: on X11 any client may
// destroy any window (a window manager's "kill", xdotool's windowclose), and the program then
// still runs, with no window left to close it by. Only the window's destruction is noticed;
// nothing else of the window system's events is touched.

#include <QAbstractNativeEventFilter>

#include <functional>

namespace orvane::platform {

class WindowDestroyedWatch final : public QAbstractNativeEventFilter {
public:
    // `windowId` gives the watched window's native id as it is now (0: none yet); `onDestroyed`
    // is called on the user-interface thread when the window system reports that window gone.
    WindowDestroyedWatch(std::function<quintptr()> windowId, std::function<void()> onDestroyed);
    ~WindowDestroyedWatch() override;
    WindowDestroyedWatch(const WindowDestroyedWatch&) = delete;
    WindowDestroyedWatch& operator=(const WindowDestroyedWatch&) = delete;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    std::function<quintptr()> windowId_;
    std::function<void()> onDestroyed_;
};

}  // namespace orvane::platform
