// Interim user count of the process-wide sample pool, until the pool itself lands.
#include "samples/sample_pool_api.h"

#include <atomic>

namespace {
std::atomic<int> poolUsers{0};
}

void acquireSamplePool() { poolUsers.fetch_add(1); }

void releaseSamplePool() { poolUsers.fetch_sub(1); }

int samplePoolUserCount() { return poolUsers.load(); }
