#pragma once
// Qt hands a posted event to the receiver's thread under its own locks, which ThreadSanitizer does
// not see in an uninstrumented Qt. The poster calls HandOver just before posting and the receiver
// TakeOver before it reads anything of the event: everything the poster wrote before posting then
// happens before the receiver reads it. Without ThreadSanitizer both are nothing.

#include "platform/sanitizers.h"

#if defined(ORVANE_UNDER_TSAN)
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace orvane::platform {

#if defined(ORVANE_UNDER_TSAN)
inline void HandOver(const void* event)
{
    __tsan_release(const_cast<void*>(event));
}
inline void TakeOver(const void* event) { __tsan_acquire(const_cast<void*>(event)); }
#else
inline void HandOver(const void*)
{
}
inline void TakeOver(const void*) {}
#endif

}  // namespace orvane::platform
