// The message hook and message log shared by both systems' message boxes, and the path rules.
#include "os/os.h"

#include <cctype>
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

// Swaps the new hook in under the lock and returns the one it replaced, so a caller can put it
// back later; passing an empty hook removes the current one.
OsMessageHook osSetMessageHook(OsMessageHook hook) {
    std::lock_guard<std::mutex> lock(hookMutex());
    std::swap(installedHook(), hook);
    return hook;
}

void osNotifyMessageHook(const std::string& caption, const std::string& text) {
    OsMessageHook hook;
    {
        std::lock_guard<std::mutex> lock(hookMutex());
        // The hook is copied under the lock and called after the lock is released, so a hook that
        // calls osSetMessageHook itself does not deadlock on the mutex.
        hook = installedHook();
    }
    if (hook) hook(caption, text);
}

// Both separator kinds become the platform's separator, so "a/b\\c" comes out with a single kind
// of separator.
std::string osNativePath(const std::string& path) {
    std::string native = path;
    for (char& c : native) {
        if (c == '\\' || c == '/') c = kOsPathSeparator;
    }
    return native;
}

namespace {

bool isPathSeparator(char c) { return c == '\\' || c == '/'; }

// The length of the part of path that ".." never climbs above: a leading separator ("/"; "\\\\" for a
// Windows share), and on Windows a drive ("C:" or "C:\\"); 0 for a relative path.
size_t pathRootLength(const std::string& path) {
    size_t root = 0;
#ifdef _WIN32
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) root = 2;
#endif
    // At most two leading separators count: "/usr" gives 1, "\\\\server" gives 2, and on Windows
    // "C:\\x" gives 2 for the drive plus 1 for the separator, 3 in all.
    for (int separators = 0; separators < 2 && root < path.size() && isPathSeparator(path[root]); ++separators) ++root;
    return root;
}

}  // namespace

bool osIsAbsolutePath(const std::string& path) { return pathRootLength(path) > 0; }

std::string osResolvePath(const std::string& folder, const std::string& name) {
    if (folder.empty() || osIsAbsolutePath(name)) return name;
    const size_t root = pathRootLength(folder);
    std::string path = folder;
    auto dropTrailingSeparators = [&] {
        while (path.size() > root && isPathSeparator(path.back())) path.pop_back();
    };
    dropTrailingSeparators();
    size_t start = 0;
    // Runs once past the last separator so the final part is handled too; empty parts from doubled
    // or trailing separators are skipped.
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part == "..") {
            const size_t cut = path.find_last_of("/\\");
            // Folder "/a/b" with name "../c" cuts at index 2 to "/a", then gives "/a/c"; a ".." at
            // "/a" has its cut below the root and stops at "/".
            path.resize(cut == std::string::npos || cut < root ? root : cut);
            dropTrailingSeparators();
        } else if (!part.empty() && part != ".") {
            if (!path.empty() && !isPathSeparator(path.back())) path += kOsPathSeparator;
            path += part;
        }
        start = end + 1;
    }
    return path;
}

bool osAppendMessageLog(const std::string& caption, const std::string& text) {
    const char* logName = std::getenv("TAVRO_MESSAGE_LOG");
    // Returns false only when the variable is unset or empty.
    if (logName == nullptr || logName[0] == '\0') return false;
    if (FILE* log = osOpenFile(logName, "a")) {
        std::fprintf(log, "%s: %s\n", caption.c_str(), text.c_str());
        std::fclose(log);
    }
    return true;
}
