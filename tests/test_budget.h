#pragma once
// The sanitizer builds run the long tests' same checks on less material (they run several times slower).

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TAVRO_TESTS_SANITIZED 1
#endif
#endif
#if !defined(TAVRO_TESTS_SANITIZED) && (defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__))
#define TAVRO_TESTS_SANITIZED 1
#endif

#ifdef TAVRO_TESTS_SANITIZED
constexpr bool kSanitizedTestBuild = true;
#else
constexpr bool kSanitizedTestBuild = false;
#endif
