#pragma once
// What an engine shares with the devices it built and the writing code running on them: the
// client's abort event, where progress reports go, what sounds the end of a track, and the read
// cache's settings. Each
// Engine owns one; a device reaches it through its DeviceContext, so two engines (or a test's
// devices and the program's engine) never see each other's client.

#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <mutex>

#include "platform/event.h"
#include "recording/track_options.h"
#include "recording/write/read_cache.h"

namespace orvane::recording {

// Tells the user a track is finished. None by default.
using BeepHook = void (*)();

class EngineContext {
public:
    EngineContext() = default;
    EngineContext(const EngineContext&) = delete;
    EngineContext& operator=(const EngineContext&) = delete;

    // The client's abort event; the engine only looks at it, never sets or resets it. Null
    // forgets it.
    void SetAbortEvent(platform::ManualResetEvent* event);
    // True exactly when the stored event is set (never with no event).
    bool IsAbortRequested() const;

    // Stores the client's callback and user value; an empty callback switches reports off.
    void SetProgressCallback(ProgressCallback callback, int userValue);
    // Sends one report (at most eight arguments are kept) on the calling thread; 1 whether or
    // not a callback is stored.
    int ReportProgress(int32_t code, std::initializer_list<int32_t> args = {}) const;

    void SetBeepHook(BeepHook hook);
    // Four times a 440 Hz tone then an 880 Hz tone, where the program has a way to sound them.
    void Beep() const;

    // The read cache's settings for the tracks written on this engine's recorders; the cache is
    // switched off until the client sets them.
    void SetReadCacheSettings(const ReadCacheSettings& settings);
    ReadCacheSettings GetReadCacheSettings() const;

private:
    // The client sets these while no track is written; the writing thread reads them.
    std::atomic<platform::ManualResetEvent*> abortEvent_{nullptr};
    std::atomic<BeepHook> beepHook_{nullptr};
    mutable std::mutex progressMutex_;
    ProgressCallback callback_;
    int userValue_ = 0;
    mutable std::mutex cacheMutex_;
    ReadCacheSettings cacheSettings_;
};

}  // namespace orvane::recording
