// SAVOLI_ADDRESS_SANITIZER is defined in a build with AddressSanitizer, whose
// allocator stands in for the C library's: tests that reach the allocator
// itself take the one underneath. GCC says so with a macro, Clang through
// __has_feature.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define SAVOLI_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SAVOLI_ADDRESS_SANITIZER 1
#endif
#endif
