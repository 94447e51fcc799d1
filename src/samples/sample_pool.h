#pragma once
// The process-wide sample pool, counted by its users (one per plug-in instance).
//
// Placeholder interface: the sample library fills in the pool and its loader thread.

// Counts one more user; the first creates the pool and starts the loader thread. Thread: any.
void acquireSamplePool();
// Counts one user less; the last deletes the pool (stops the loader thread, frees the samples). Thread: any.
void releaseSamplePool();
