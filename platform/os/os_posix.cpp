// The operating-system layer on Linux (and other POSIX systems).
#include "os/os.h"
#include "os/page_touch.h"

#include <dirent.h>
#include <fcntl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <thread>

// Under the leak checker, blocks of our own mapping are scanned for pointers like the heap is.
#if defined(__SANITIZE_ADDRESS__)
#define TAVRO_LEAK_CHECKER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define TAVRO_LEAK_CHECKER 1
#endif
#endif
#ifdef TAVRO_LEAK_CHECKER
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr size_t kPathCapacity = 4096;

// Resolves name to an absolute path without symbolic links; empty when that fails.
std::string resolvedPath(const char* name) {
    if (name == nullptr || name[0] == '\0') return {};
    char* resolved = realpath(name, nullptr);
    if (resolved == nullptr) return {};
    std::string path(resolved);
    std::free(resolved);
    return path;
}

std::string programPath() {
    char buffer[kPathCapacity];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0) return {};
    return std::string(buffer, static_cast<size_t>(length));
}

// True when address lies in the program rather than in a shared library: the loader reports the
// program as its first object.
bool holdsProgram(const void* address) {
    struct Search {
        uintptr_t address;
        int index;
        int foundAt;
    } search{reinterpret_cast<uintptr_t>(address), 0, -1};
    dl_iterate_phdr(
        [](dl_phdr_info* object, size_t, void* data) -> int {
            auto* s = static_cast<Search*>(data);
            for (int i = 0; i < object->dlpi_phnum; ++i) {
                const ElfW(Phdr)& segment = object->dlpi_phdr[i];
                if (segment.p_type != PT_LOAD) continue;
                const uintptr_t start = object->dlpi_addr + segment.p_vaddr;
                if (s->address >= start && s->address - start < segment.p_memsz) {
                    s->foundAt = s->index;
                    return 1;
                }
            }
            ++s->index;
            return 0;
        },
        &search);
    return search.foundAt == 0;
}

}  // namespace

std::string osModuleFilePath() {
    // Any address inside this module names it: this function's own.
    const void* address = reinterpret_cast<const void*>(&osModuleFilePath);
    Dl_info info{};
    if (dladdr(address, &info) == 0) return {};
    // For the program itself the loader only knows argv[0], which may be relative to a folder the
    // process has left since: the kernel's record is exact.
    if (holdsProgram(address)) return programPath();
    if (info.dli_fname != nullptr && info.dli_fname[0] == '/') return info.dli_fname;
    return resolvedPath(info.dli_fname);
}

std::string osAnsiName(const std::string& name) { return {}; }

bool osListFolder(const std::string& folder, std::vector<OsFolderEntry>& entries) {
    const std::string native = osNativePath(folder);
    DIR* dir = opendir(native.c_str());
    if (dir == nullptr) return false;
    std::vector<OsFolderEntry> found;
    while (const dirent* entry = readdir(dir)) {
        OsFolderEntry item;
        item.name = entry->d_name;
        bool isFolder = false;
        bool known = false;
#ifdef _DIRENT_HAVE_D_TYPE
        if (entry->d_type != DT_UNKNOWN && entry->d_type != DT_LNK) {
            isFolder = entry->d_type == DT_DIR;
            known = true;
        }
#endif
        if (!known) {
            // Unknown types and symbolic links: ask for what the name leads to.
            struct stat status {};
            const std::string full = native + kOsPathSeparator + item.name;
            isFolder = stat(full.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
        }
        item.isFolder = isFolder;
        found.push_back(std::move(item));
    }
    closedir(dir);
    entries.insert(entries.end(), found.begin(), found.end());
    return true;
}

int osMessageBox(const std::string& text, const std::string& caption) {
    constexpr int kOk = 1;
    osNotifyMessageHook(caption, text);
    std::fprintf(stderr, "[%s] %s\n", caption.c_str(), text.c_str());
    std::fflush(stderr);
    osAppendMessageLog(caption, text);
    return kOk;
}

bool osSaveFileDialog(const std::string& title, const std::string& extension, const std::string& folder,
                      std::string& path) {
    // No toolkit dialog on Linux yet: the user cancels.
    return false;
}

OsPathKind osPathKind(const std::string& path) {
    struct stat status {};
    if (stat(osNativePath(path).c_str(), &status) != 0) return OsPathKind::Missing;
    if (S_ISREG(status.st_mode)) return OsPathKind::File;
    if (S_ISDIR(status.st_mode)) return OsPathKind::Folder;
    return OsPathKind::Other;
}

bool osFileIdentity(const std::string& path, OsFileIdentity& identity) {
    struct stat status {};
    if (stat(osNativePath(path).c_str(), &status) != 0) return false;
    identity.device = static_cast<uint64_t>(status.st_dev);
    identity.file = static_cast<uint64_t>(status.st_ino);
    return true;
}

FILE* osCreateNewFile(const std::string& path) {
    constexpr mode_t kFileMode = 0666;  // narrowed by the process's umask
    const int fd = open(osNativePath(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kFileMode);
    if (fd < 0) return nullptr;
    FILE* file = fdopen(fd, "wb");
    if (file == nullptr) close(fd);
    return file;
}

bool osFlushFile(FILE* file) { return std::fflush(file) == 0 && fsync(fileno(file)) == 0; }

bool osReplaceFile(const std::string& from, const std::string& to) {
    return std::rename(osNativePath(from).c_str(), osNativePath(to).c_str()) == 0;
}

bool osRemoveFile(const std::string& path) { return unlink(osNativePath(path).c_str()) == 0; }

void osSleepMs(int milliseconds) {
    if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void* osAllocateZeroPages(size_t bytes) {
    void* block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) return nullptr;
#ifdef MADV_NOHUGEPAGE
    // Where transparent huge pages are always on, one written byte would make 2 MB resident.
    madvise(block, bytes, MADV_NOHUGEPAGE);
#endif
#ifdef TAVRO_LEAK_CHECKER
    // The heap memory that the block points at is in use, not lost.
    __lsan_register_root_region(block, bytes);
#endif
    return block;
}

void osPopulatePages(void* begin, size_t bytes) {
    const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = reinterpret_cast<uintptr_t>(begin) / page * page;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(begin) + bytes + page - 1) / page * page;
    if (bytes == 0 || end <= first) return;
    bool mapped = false;
#ifdef __linux__
    // Linux 5.14 and later: writable pages, as a write fault would map them, with no data written.
    constexpr int kPopulateWrite = 23;  // MADV_POPULATE_WRITE, for older headers
    mapped = madvise(reinterpret_cast<void*>(first), end - first, kPopulateWrite) == 0;
#endif
    if (!mapped) {
        // Older kernels: locking a private writable page maps it for writing too (and writes no data);
        // page by page, so that a small lock limit does not refuse it. Refused: the read below still maps
        // the pages for reading.
        for (uintptr_t address = first; address < end; address += page) {
            if (mlock(reinterpret_cast<void*>(address), page) != 0) break;
            munlock(reinterpret_cast<void*>(address), page);
        }
    }
    readEveryPage(first, end, page);
}

void osFreeZeroPages(void* block, size_t bytes) {
    if (block == nullptr) return;
#ifdef TAVRO_LEAK_CHECKER
    __lsan_unregister_root_region(block, bytes);
#endif
    munmap(block, bytes);
}

FILE* osOpenFile(const std::string& path, const char* mode) {
    if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return nullptr;
    const std::string native = osNativePath(path);
    const bool update = std::strchr(mode, '+') != nullptr;
    const bool reading = mode[0] == 'r';
    // Opened without blocking (a FIFO would wait for its other end) and checked before any byte moves.
    int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
    if (reading) {
        flags |= update ? O_RDWR : O_RDONLY;
    } else {
        flags |= (update ? O_RDWR : O_WRONLY) | O_CREAT | O_NOFOLLOW | (mode[0] == 'a' ? O_APPEND : 0);
    }
    int fd = open(native.c_str(), flags, 0666);
    if (fd < 0 && !reading && errno == ELOOP) {
        // A symbolic link where the file goes: replace it by a file of our own, never write through it.
        struct stat link {};
        if (lstat(native.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && unlink(native.c_str()) == 0) {
            fd = open(native.c_str(), flags | O_EXCL, 0666);
        }
    }
    if (fd < 0) return nullptr;
    struct stat info {};
    const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    const int status = regular ? fcntl(fd, F_GETFL) : -1;
    if (!regular || status < 0 || fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0 ||
        (mode[0] == 'w' && ftruncate(fd, 0) != 0)) {
        close(fd);
        return nullptr;
    }
    FILE* file = fdopen(fd, mode);
    if (file == nullptr) close(fd);
    return file;
}
