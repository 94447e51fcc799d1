#pragma once
// Shared by the benchmarks: the calling thread's CPU time and page faults, and the stored programs of tests/data/perf.

#include <sys/resource.h>
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

// Seconds of CPU time of the calling thread.
inline double threadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + 1e-9 * static_cast<double>(t.tv_nsec);
}

// Page faults the calling thread has taken so far (minor ones: a first touch of a page).
inline long threadPageFaults() {
    rusage usage{};
    getrusage(RUSAGE_THREAD, &usage);
    return usage.ru_minflt;
}

// The bytes of tests/data/perf/<file>; empty when it cannot be read.
inline std::vector<char> readPerfProgram(const char* file) {
    const std::string path = std::string(TAVRO_SOURCE_DIR) + "/tests/data/perf/" + file;
    std::vector<char> bytes;
    if (FILE* in = std::fopen(path.c_str(), "rb")) {
        char buffer[4096];
        size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, in)) > 0) bytes.insert(bytes.end(), buffer, buffer + got);
        std::fclose(in);
    }
    return bytes;
}
