#include "os/thread.h"

#include <windows.h>

struct OsThread {
    HANDLE handle = nullptr;
    DWORD id = 0;
    void (*routine)(void*) = nullptr;
    void* argument = nullptr;
};

namespace {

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
