#pragma once
// Counts the heap allocations made on the calling thread while counting is on: every operator new of the
// process (the loaded plug-in module's included) and, where the process may replace it, malloc, calloc
// and realloc. Used to show that the audio-thread calls of a plug-in allocate nothing.

#include <cstdint>

// Starts counting on the calling thread, from 0.
void startCountingAllocations();
// Stops counting on the calling thread and returns the count.
uint64_t stopCountingAllocations();
// True when the C allocation functions are counted too (not in sanitizer builds, whose runtime owns
// them).
bool allocationCounterSeesMalloc();

// Counts the allocations of one scope on the calling thread.
class AllocationCountScope {
public:
    AllocationCountScope() { startCountingAllocations(); }
    ~AllocationCountScope() {
        if (!stopped)
            stopCountingAllocations();
    }
    uint64_t stop() {
        stopped = true;
        return stopCountingAllocations();
    }

private:
    bool stopped = false;
};
