// The message hook and message log shared by both systems' message boxes, and the path separators.
#include "os/os.h"

#include <cstdlib>
#include <mutex>
#include <utility>

namespace {

std::mutex& hookMutex() {
    static std::mutex mutex;
    return mutex;
}

OsMessageHook& installedHook() {
    static OsMessageHook hook;
    return hook;
}

}  // namespace

OsMessageHook osSetMessageHook(OsMessageHook hook) {
    std::lock_guard<std::mutex> lock(hookMutex());
    std::swap(installedHook(), hook);
    return hook;
}

void osNotifyMessageHook(const std::string& caption, const std::string& text) {
    OsMessageHook hook;
    {
        std::lock_guard<std::mutex> lock(hookMutex());
        hook = installedHook();
    }
    if (hook) hook(caption, text);
}

std::string osNativePath(const std::string& path) {
    std::string native = path;
    for (char& c : native) {
        if (c == '\\' || c == '/') c = kOsPathSeparator;
    }
    return native;
}

bool osAppendMessageLog(const std::string& caption, const std::string& text) {
    const char* logName = std::getenv("TAVRO_MESSAGE_LOG");
    if (logName == nullptr || logName[0] == '\0') return false;
    if (FILE* log = osOpenFile(logName, "a")) {
        std::fprintf(log, "%s: %s\n", caption.c_str(), text.c_str());
        std::fclose(log);
    }
    return true;
}
