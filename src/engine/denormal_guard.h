#pragma once
// Sets flush-to-zero and denormals-are-zero for the lifetime of the guard and restores the previous
// mode afterwards. A no-op where the processor has no such mode.

#if defined(__SSE__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 1)
#include <xmmintrin.h>
#define TAVRO_HAS_MXCSR 1
#endif

class DenormalGuard {
public:
#ifdef TAVRO_HAS_MXCSR
    static constexpr unsigned kFlushToZero = 0x8000u;
    static constexpr unsigned kDenormalsAreZero = 0x0040u;
    DenormalGuard() : saved(_mm_getcsr()) { _mm_setcsr(saved | kFlushToZero | kDenormalsAreZero); }
    ~DenormalGuard() { _mm_setcsr(saved); }

private:
    unsigned saved;
#else
    DenormalGuard() {}
#endif
public:
    DenormalGuard(const DenormalGuard&) = delete;
    DenormalGuard& operator=(const DenormalGuard&) = delete;
};
