#include "os/thread.h"

#include <system_error>
#include <thread>

struct OsThread {
    std::thread thread;
};

OsThread* startOsThread(void (*routine)(void* argument), void* argument) {
    OsThread* handle = new OsThread;
    try {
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
