#pragma once
// The process-wide sample pool as the plug-in instances see it: each instance counts itself in while it
// lives. The first user of the process creates the pool (and its loader thread), the last one frees it.
// Thread: any (instances may be built and destroyed on several threads at once).

// Counts one more user of the pool.
void acquireSamplePool();
// Counts one user less; the last user frees the pool.
void releaseSamplePool();
// Number of users now (for tests).
int samplePoolUserCount();
