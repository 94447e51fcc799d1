#pragma once
// A worker thread of our own (the sample pool's loader): start it, wait for its end.

#include <cstdint>

struct OsThread;

// Starts routine(argument) on a new thread at once. Returns null when no thread could be created.
OsThread* startOsThread(void (*routine)(void* argument), void* argument);

// Waits for the thread's end without a time limit, then frees its handle. A null thread does nothing.
void joinOsThread(OsThread* thread);

