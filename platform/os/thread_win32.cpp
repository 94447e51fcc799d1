/*
 * Implements the thread and wake-up interface with Win32 handles. The heap record goes to
 * threadMain, which runs the stored routine, and joinOsThread waits, closes the handle and frees
 * it. A wake-up is an unnamed semaphore that starts at zero.
 */
#include "os/thread.h"

#include <windows.h>

#include <climits>

struct OsThread {
    HANDLE handle = nullptr;
    DWORD id = 0;
    void (*routine)(void*) = nullptr;
    void* argument = nullptr;
};

namespace {

// The record is deleted only by joinOsThread, after this thread has ended, so routine and argument
// are still there when read.
DWORD WINAPI threadMain(LPVOID parameter) {
    OsThread* thread = static_cast<OsThread*>(parameter);
    thread->routine(thread->argument);
    return 0;
}

}  // namespace

OsThread* startOsThread(void (*routine)(void* argument), void* argument) {
    OsThread* thread = new OsThread;
    thread->routine = routine;
    thread->argument = argument;
    // Creation flags 0 start the thread at once. That is why the record is filled before the call:
    // the new thread may read it before CreateThread returns.
    thread->handle = CreateThread(nullptr, 0, threadMain, thread, 0, &thread->id);
    if (!thread->handle) {
        delete thread;
        return nullptr;
    }
    return thread;
}

void joinOsThread(OsThread* thread) {
    if (!thread)
        return;
    WaitForMultipleObjects(1, &thread->handle, TRUE, INFINITE);
    CloseHandle(thread->handle);
    delete thread;
}

struct OsWakeup {
    HANDLE semaphore = nullptr;
};

OsWakeup* createOsWakeup() {
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, LONG_MAX, nullptr);
    if (!semaphore)
        return nullptr;
    OsWakeup* wakeup = new OsWakeup;
    wakeup->semaphore = semaphore;
    return wakeup;
}

void destroyOsWakeup(OsWakeup* wakeup) {
    if (!wakeup)
        return;
    CloseHandle(wakeup->semaphore);
    delete wakeup;
}

void signalOsWakeup(OsWakeup* wakeup) {
    if (wakeup)
        ReleaseSemaphore(wakeup->semaphore, 1, nullptr);
}

void waitOsWakeup(OsWakeup* wakeup, int32_t milliseconds) {
    if (!wakeup) {
        Sleep(static_cast<DWORD>(milliseconds));
        return;
    }
    // Returns as soon as the count is above zero, taking one from it, or when the time runs out.
    WaitForSingleObject(wakeup->semaphore, static_cast<DWORD>(milliseconds));
}
