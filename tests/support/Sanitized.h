#pragma once

// LORVANDINE_SANITIZED is defined in a build under AddressSanitizer or ThreadSanitizer, whose
// shadow memory hides a program's own peak and outgrows address-space limits.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LORVANDINE_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LORVANDINE_SANITIZED 1
#endif
#endif
