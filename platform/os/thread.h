#pragma once
// A worker thread of our own (the sample pool's loader): start it, wait for its end; and the wake-up
// that tells it that work has come.

#include <cstdint>

struct OsThread;

// Starts routine(argument) on a new thread at once. Returns null when no thread could be created.
OsThread* startOsThread(void (*routine)(void* argument), void* argument);

// Waits for the thread's end without a time limit, then frees its handle. A null thread does nothing.
void joinOsThread(OsThread* thread);


// A wake-up for one waiting thread: a counting semaphore. Every signal lets one wait return (a signal given
// while no one waits is kept), so a signal given after the work was published is never lost.
struct OsWakeup;

// Null when the system cannot make one. Thread: any (not audio).
OsWakeup* createOsWakeup();
// Frees it; nobody may wait on it or signal it any more. Null does nothing. Thread: any (not audio).
void destroyOsWakeup(OsWakeup* wakeup);
// Wakes the waiter, or the next wait. Takes no lock and never blocks (a semaphore post: lock-free and
// async-signal-safe on POSIX, ReleaseSemaphore on Windows), so the audio thread may call it. Null does
// nothing. Thread: any.
void signalOsWakeup(OsWakeup* wakeup);
// Returns when signalled, or after `milliseconds` at the latest (at once for a null wakeup after a sleep of
// that length). Thread: the one waiter.
void waitOsWakeup(OsWakeup* wakeup, int32_t milliseconds);
