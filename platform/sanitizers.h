#pragma once
// Whether this build runs under a sanitizer. gcc tells through __SANITIZE_*__, clang through
// __has_feature; both name the same builds here.

#if defined(__SANITIZE_ADDRESS__)
#define ORVANE_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVANE_UNDER_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define ORVANE_UNDER_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ORVANE_UNDER_TSAN 1
#endif
#endif
