#pragma once
// Shared by both sides of osPopulatePages: one read of every page in a range, made in a way that neither
// the compiler nor a sanitizer counts as a read of the objects there, since another thread may be writing
// them meanwhile (a load never disturbs a store; only the C++ model would call it a race).
//
// Why read at all once the system has mapped the pages: a hypervisor that keeps shadow page tables (some
// virtual machines) learns of a mapping only at the process's first use of it, so without this read the
// first write, from the audio thread, still leaves the virtual machine (about 4 us a page on the one our
// benchmarks ran on). On Windows the read also maps a page where locking it was refused.

#include <cstddef>
#include <cstdint>

inline void readEveryPage(uintptr_t first, uintptr_t end, size_t page) {
#if defined(__i386__) || defined(__x86_64__)
    for (uintptr_t address = first; address < end; address += page) {
        unsigned char value;
        __asm__ __volatile__("movb (%1), %0" : "=q"(value) : "r"(address));
        (void)value;
    }
#else
    (void)first;
    (void)end;
    (void)page;
#endif
}
