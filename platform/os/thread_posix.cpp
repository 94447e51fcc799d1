/*
 * Implements the thread and wake-up interface on POSIX. A thread is a std::thread kept in a heap
 * record until joinOsThread joins it and frees the record. A wake-up is a semaphore private to
 * this process that starts at zero, so each sem_post from signalOsWakeup lets one waitOsWakeup
 * return.
 */
#include "os/thread.h"

#include <semaphore.h>
#include <time.h>

#include <cerrno>
#include <chrono>
#include <system_error>
#include <thread>

struct OsThread {
    std::thread thread;
};

OsThread* startOsThread(void (*routine)(void* argument), void* argument) {
    OsThread* handle = new OsThread;
    try {
        // std::thread reports a failed creation with std::system_error; the record is freed, so
        // the caller sees only null.
        handle->thread = std::thread(routine, argument);
    } catch (const std::system_error&) {
        delete handle;
        return nullptr;
    }
    return handle;
}

void joinOsThread(OsThread* thread) {
    if (!thread)
        return;
    if (thread->thread.joinable())
        thread->thread.join();
    delete thread;
}

struct OsWakeup {
    sem_t semaphore;
};

OsWakeup* createOsWakeup() {
    OsWakeup* wakeup = new OsWakeup;
    if (sem_init(&wakeup->semaphore, 0, 0) != 0) {
        delete wakeup;
        return nullptr;
    }
    return wakeup;
}

void destroyOsWakeup(OsWakeup* wakeup) {
    if (!wakeup)
        return;
    sem_destroy(&wakeup->semaphore);
    delete wakeup;
}

void signalOsWakeup(OsWakeup* wakeup) {
    if (wakeup)
        sem_post(&wakeup->semaphore);
}

void waitOsWakeup(OsWakeup* wakeup, int32_t milliseconds) {
    if (!wakeup) {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    // The deadline is on the wall clock (sem_timedwait's): a clock step only changes this one wait's length.
    constexpr long kNanosecondsPerSecond = 1000000000L;
    constexpr long kNanosecondsPerMillisecond = 1000000L;
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    // Example: 1500 ms adds 1 s and 500000000 ns. If tv_nsec was 700000000, the sum 1200000000
    // carries into tv_sec and leaves 200000000, the range sem_timedwait accepts.
    deadline.tv_sec += milliseconds / 1000;
    deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * kNanosecondsPerMillisecond;
    if (deadline.tv_nsec >= kNanosecondsPerSecond) {
        deadline.tv_nsec -= kNanosecondsPerSecond;
        ++deadline.tv_sec;
    }
    // When a signal handler interrupts the wait, it is retried against the same absolute deadline,
    // so its total length does not grow. A timeout or a taken count ends the loop.
    while (sem_timedwait(&wakeup->semaphore, &deadline) != 0 && errno == EINTR) {
    }
}
