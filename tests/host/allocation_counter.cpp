/*
 * Counts heap allocations per thread by replacing the global operator new and delete and, outside
 * sanitizer builds, malloc, calloc and realloc. The sanitizer checks decide which of these this
 * file may define. The counting state is plain thread-local data: start resets it and turns
 * counting on, stop turns it off and returns the count, and every replaced allocation entry calls
 * noteAllocation. The deletes all go to free, because every new here takes its block from malloc
 * or aligned_alloc.
 */
#include "host/allocation_counter.h"

#include <cstdlib>
#include <new>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
// Set by Clang's feature checks when a sanitizer runtime provides malloc itself.
#define TAVRO_SANITIZER_OWNS_MALLOC 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// The same decision for GCC, which defines these macros instead of __has_feature.
#define TAVRO_SANITIZER_OWNS_MALLOC 1
#endif
// ThreadSanitizer's runtime defines the global operators new and delete itself (statically linked), so
// they cannot be replaced: nothing is counted there (the allocation tests are not among its tests).
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define TAVRO_SANITIZER_OWNS_NEW 1
#endif
#endif
#if defined(__SANITIZE_THREAD__)
// GCC's spelling of the ThreadSanitizer case.
#define TAVRO_SANITIZER_OWNS_NEW 1
#endif

// The definitions below replace the process's allocator, so they must be visible to every module the
// process loads.
#define TAVRO_EXPORT __attribute__((visibility("default")))

namespace {

// Plain thread-local words: static TLS of the executable, usable from inside the allocator.
thread_local bool countingOn = false;
// Only this thread's allocations are added here, so threads never share or lock a count.
thread_local uint64_t allocationCount = 0;

// Nothing is counted while counting is off, so allocations outside a scope are free to happen.
inline void noteAllocation() {
    if (countingOn)
        ++allocationCount;
}

// A zero size is raised to 1 so that new still gets a distinct non-null block; a failed malloc
// becomes bad_alloc as operator new requires.
[[maybe_unused]] void* allocateOrThrow(std::size_t size) {
    noteAllocation();
    void* block = std::malloc(size ? size : 1);
    if (!block)
        throw std::bad_alloc();
    return block;
}

[[maybe_unused]] void* allocateAlignedOrThrow(std::size_t size, std::align_val_t alignment) {
    noteAllocation();
    const std::size_t align = static_cast<std::size_t>(alignment);
    // aligned_alloc wants a size that is a multiple of the alignment.
    const std::size_t rounded = ((size ? size : 1) + align - 1) / align * align;
    void* block = std::aligned_alloc(align, rounded);
    if (!block)
        throw std::bad_alloc();
    return block;
}

}  // namespace

// The count is reset before counting is switched on, so nothing from an earlier scope is carried
// over.
void startCountingAllocations() {
    allocationCount = 0;
    countingOn = true;
}

// Only the calling thread's flag and count are touched; other threads keep counting.
uint64_t stopCountingAllocations() {
    countingOn = false;
    return allocationCount;
}

#ifdef TAVRO_SANITIZER_OWNS_MALLOC
// In sanitizer builds malloc is not replaced, so tests must not expect C allocations to be
// counted.
bool allocationCounterSeesMalloc() { return false; }
#else
bool allocationCounterSeesMalloc() { return true; }

// The C allocation functions, counted and handed to the C library's own allocator.
extern "C" {
// glibc's internal allocator entry points; forwarding to them avoids calling back into the
// replacements below.
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* block, std::size_t size);

TAVRO_EXPORT void* malloc(std::size_t size) {
    noteAllocation();
    return __libc_malloc(size);
}

TAVRO_EXPORT void* calloc(std::size_t count, std::size_t size) {
    noteAllocation();
    return __libc_calloc(count, size);
}

TAVRO_EXPORT void* realloc(void* block, std::size_t size) {
    // A zero size is left uncounted; every other call counts once, whether it grows, shrinks or
    // starts from null.
    if (size)
        noteAllocation();
    return __libc_realloc(block, size);
}
}
#endif

// ---- the replaceable global allocation functions ----
#ifndef TAVRO_SANITIZER_OWNS_NEW

TAVRO_EXPORT void* operator new(std::size_t size) { return allocateOrThrow(size); }
// Array new follows the same counting and zero-size rule as the single-object form.
TAVRO_EXPORT void* operator new[](std::size_t size) { return allocateOrThrow(size); }
// The nothrow forms return null on failure instead of throwing.
TAVRO_EXPORT void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    noteAllocation();
    return std::malloc(size ? size : 1);
}
TAVRO_EXPORT void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    noteAllocation();
    return std::malloc(size ? size : 1);
}
// Over-aligned types come here, and their size is rounded up to the alignment.
TAVRO_EXPORT void* operator new(std::size_t size, std::align_val_t alignment) {
    return allocateAlignedOrThrow(size, alignment);
}
TAVRO_EXPORT void* operator new[](std::size_t size, std::align_val_t alignment) {
    return allocateAlignedOrThrow(size, alignment);
}
TAVRO_EXPORT void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    // The throwing helper is reused, and any bad_alloc becomes a null result, as the nothrow
    // contract demands.
    try {
        return allocateAlignedOrThrow(size, alignment);
    } catch (...) {
        return nullptr;
    }
}
TAVRO_EXPORT void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
    try {
        return allocateAlignedOrThrow(size, alignment);
    } catch (...) {
        return nullptr;
    }
}

// Size and alignment arguments are ignored: free releases blocks from both malloc and
// aligned_alloc.
TAVRO_EXPORT void operator delete(void* block) noexcept { std::free(block); }
TAVRO_EXPORT void operator delete[](void* block) noexcept { std::free(block); }
TAVRO_EXPORT void operator delete(void* block, std::size_t) noexcept { std::free(block); }
TAVRO_EXPORT void operator delete[](void* block, std::size_t) noexcept { std::free(block); }
TAVRO_EXPORT void operator delete(void* block, const std::nothrow_t&) noexcept { std::free(block); }
TAVRO_EXPORT void operator delete[](void* block, const std::nothrow_t&) noexcept { std::free(block); }
TAVRO_EXPORT void operator delete(void* block, std::align_val_t) noexcept { std::free(block); }
TAVRO_EXPORT void operator delete[](void* block, std::align_val_t) noexcept { std::free(block); }
TAVRO_EXPORT void operator delete(void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
TAVRO_EXPORT void operator delete[](void* block, std::size_t, std::align_val_t) noexcept { std::free(block); }
TAVRO_EXPORT void operator delete(void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
TAVRO_EXPORT void operator delete[](void* block, std::align_val_t, const std::nothrow_t&) noexcept { std::free(block); }
#endif  // TAVRO_SANITIZER_OWNS_NEW
