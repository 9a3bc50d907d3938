/*
 * Keeps an engine's client-facing settings behind thread-safe accessors. The abort event and beep
 * hook are atomic pointers, the progress callback and its user value share one mutex, and the
 * read-cache settings have another. ReportProgress takes a snapshot of the callback before calling
 * it.
 */
#include "recording/engine_context.h"

#include <utility>

#include "recording/scsi/engine_codes.h"

namespace orvane::recording {

void EngineContext::SetAbortEvent(platform::ManualResetEvent* event)
{
    abortEvent_.store(event);
}

bool EngineContext::IsAbortRequested() const
{
    const platform::ManualResetEvent* event = abortEvent_.load();
    return event != nullptr && event->IsSet();
}

void EngineContext::SetProgressCallback(ProgressCallback callback, int userValue)
{
    std::lock_guard lock(progressMutex_);
    callback_ = std::move(callback);
    userValue_ = userValue;
}

int EngineContext::ReportProgress(int32_t code, std::initializer_list<int32_t> args) const
{
    ProgressCallback callback;
    int userValue = 0;
    {
        std::lock_guard lock(progressMutex_);
        // The callback and user value are copied under the lock and called after it is released,
        // so the callback can itself call SetProgressCallback without deadlock.
        if (!callback_) return kOk;
        callback = callback_;
        userValue = userValue_;
    }
    ProgressRecord record;
    record.code = code;
    for (int32_t a : args) {
        // Arguments beyond the record's fixed capacity are dropped without notice.
        if (record.argCount == static_cast<int32_t>(record.args.size())) break;
        record.args[record.argCount++] = a;
    }
    callback(userValue, &record);  // the client's answer is not used
    return kOk;
}

void EngineContext::SetBeepHook(BeepHook hook)
{
    beepHook_.store(hook);
}

void EngineContext::Beep() const
{
    if (BeepHook hook = beepHook_.load()) hook();
}

void EngineContext::SetReadCacheSettings(const ReadCacheSettings& settings)
{
    std::lock_guard lock(cacheMutex_);
    cacheSettings_ = settings;
}

ReadCacheSettings EngineContext::GetReadCacheSettings() const
{
    std::lock_guard lock(cacheMutex_);
    return cacheSettings_;
}

}  // namespace orvane::recording
