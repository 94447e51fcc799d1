// The operating-system layer on Windows.
#include "os/os.h"

#include "os/os_win32.h"
#include "os/page_touch.h"

#include <commdlg.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <vector>

namespace {

constexpr DWORD kPathCapacity = 4096;

std::wstring wideFrom(const std::string& text, UINT codePage, DWORD flags) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    const int length = MultiByteToWideChar(codePage, flags, text.data(), size, nullptr, 0);
    if (length <= 0) return {};
    std::wstring wide(static_cast<size_t>(length), L'\0');
    MultiByteToWideChar(codePage, flags, text.data(), size, &wide[0], length);
    return wide;
}

std::string narrowFrom(const std::wstring& wide, UINT codePage) {
    if (wide.empty()) return {};
    const int length = static_cast<int>(wide.size());
    const int size = WideCharToMultiByte(codePage, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    if (size <= 0) return {};
    std::string text(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(codePage, 0, wide.data(), length, &text[0], size, nullptr, nullptr);
    return text;
}

}  // namespace

std::wstring osWideText(const std::string& text) {
    std::wstring wide = wideFrom(text, CP_UTF8, MB_ERR_INVALID_CHARS);
    return wide.empty() ? wideFrom(text, CP_ACP, 0) : wide;
}

std::string osUtf8Text(const std::wstring& text) { return narrowFrom(text, CP_UTF8); }

std::string osAnsiText(const std::string& utf8) { return narrowFrom(osWideText(utf8), CP_ACP); }

std::string osUtf8FromAnsi(const std::string& ansi) { return narrowFrom(wideFrom(ansi, CP_ACP, 0), CP_UTF8); }

std::string osModuleFilePath() {
    // Any address inside this module names it: this function's own.
    HMODULE module = nullptr;
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (!GetModuleHandleExW(flags, reinterpret_cast<LPCWSTR>(&osModuleFilePath), &module)) return {};
    // The wide form: a folder named outside the ANSI code page (a user name, say) keeps its letters.
    std::vector<wchar_t> buffer(kPathCapacity, L'\0');
    const DWORD length = GetModuleFileNameW(module, buffer.data(), kPathCapacity);
    // 0 is a failure; a full buffer means the name was cut.
    if (length == 0 || length >= kPathCapacity) return {};
    return osUtf8Text(std::wstring(buffer.data(), length));
}

std::string osAnsiName(const std::string& name) {
    bool ascii = true;
    for (char c : name) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii || GetACP() == CP_UTF8) return {};
    const std::wstring wide = wideFrom(name, CP_UTF8, MB_ERR_INVALID_CHARS);
    if (wide.empty()) return {};
    // Only a name the code page holds letter for letter has an ANSI form.
    const int length = static_cast<int>(wide.size());
    BOOL lacking = FALSE;
    const int size = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, nullptr, 0, nullptr,
                                         &lacking);
    if (size <= 0 || lacking) return {};
    std::string ansi(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), length, &ansi[0], size, nullptr, &lacking);
    if (lacking || ansi == name) return {};
    return ansi;
}

bool osListFolder(const std::string& folder, std::vector<OsFolderEntry>& entries) {
    // The wide interface: the ANSI one would give '?' for letters outside the code page.
    const std::wstring pattern = osWideText(osNativePath(folder) + "\\*");
    if (pattern.empty()) return false;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    do {
        OsFolderEntry item;
        item.name = osUtf8Text(data.cFileName);
        item.isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entries.push_back(std::move(item));
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return true;
}

int osMessageBox(const std::string& text, const std::string& caption) {
    osNotifyMessageHook(caption, text);
    if (osAppendMessageLog(caption, text)) return IDOK;
    // The texts hold UTF-8 item names: the wide box shows them as they are.
    return MessageBoxW(nullptr, osWideText(text).c_str(), osWideText(caption).c_str(), MB_OK);
}

bool osSaveFileDialog(const std::string& title, const std::string& extension, const std::string& folder,
                      std::string& path) {
    // The filter: "<EXT> files\0*.<ext>\0All files\0*.*\0\0".
    std::string filter = extension + " files";
    filter.push_back('\0');
    filter += "*." + extension;
    filter.push_back('\0');
    filter += "All files";
    filter.push_back('\0');
    filter += "*.*";
    filter.push_back('\0');
    filter.push_back('\0');

    std::vector<char> file(kPathCapacity, '\0');
    const std::string start = osAnsiText(osNativePath(folder));
    OPENFILENAMEA dialog;
    std::memset(&dialog, 0, sizeof(dialog));
    dialog.lStructSize = sizeof(dialog);
    dialog.lpstrFilter = filter.c_str();
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = kPathCapacity;
    dialog.lpstrInitialDir = start.empty() ? nullptr : start.c_str();
    dialog.lpstrTitle = title.c_str();
    dialog.lpstrDefExt = extension.c_str();
    dialog.Flags = OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
    if (!GetSaveFileNameA(&dialog)) return false;
    path = osUtf8FromAnsi(file.data());
    return true;
}

OsPathKind osPathKind(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(osWideText(osNativePath(path)).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return OsPathKind::Missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return OsPathKind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return OsPathKind::Other;
    return OsPathKind::File;
}

bool osFileIdentity(const std::string& path, OsFileIdentity& identity) {
    const std::wstring native = osWideText(osNativePath(path));
    if (native.empty()) return false;
    // Opening a folder needs the backup-semantics flag; no access right is asked for, only its identity.
    HANDLE handle = CreateFileW(native.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information{};
    const bool known = GetFileInformationByHandle(handle, &information) != 0;
    CloseHandle(handle);
    if (!known) return false;
    identity.device = information.dwVolumeSerialNumber;
    identity.file = (static_cast<uint64_t>(information.nFileIndexHigh) << 32) | information.nFileIndexLow;
    return true;
}

FILE* osCreateNewFile(const std::string& path) {
    const int fd = _wopen(osWideText(osNativePath(path)).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY,
                          _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) _close(fd);
    return file;
}

bool osFlushFile(FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }

namespace {

// The errno value closest to a system error code, for the callers that report why a file step failed.
int errnoFromSystemError(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EACCES;
        case ERROR_WRITE_PROTECT:
            return EROFS;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return EEXIST;
        case ERROR_FILENAME_EXCED_RANGE:
            return ENAMETOOLONG;
        default:
            return EIO;
    }
}

}  // namespace

bool osReplaceFile(const std::string& from, const std::string& to) {
    if (MoveFileExW(osWideText(osNativePath(from)).c_str(), osWideText(osNativePath(to)).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0)
        return true;
    errno = errnoFromSystemError(GetLastError());
    return false;
}

bool osRemoveFile(const std::string& path) { return DeleteFileW(osWideText(osNativePath(path)).c_str()) != 0; }

void osSleepMs(int milliseconds) {
    if (milliseconds > 0) Sleep(static_cast<DWORD>(milliseconds));
}

void* osAllocateZeroPages(size_t bytes) {
    // Committed pages are demand-zero: they join the working set when first touched.
    return VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
}

void osPopulatePages(void* begin, size_t bytes) {
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    const uintptr_t page = system.dwPageSize;
    const uintptr_t first = reinterpret_cast<uintptr_t>(begin) / page * page;
    const uintptr_t end = (reinterpret_cast<uintptr_t>(begin) + bytes + page - 1) / page * page;
    if (bytes == 0 || end <= first) return;
    // A locked page is in the working set and takes no fault when touched; it stays there when unlocked.
    // Page by page, so that the working set's small lock quota does not refuse it (wine maps it with
    // mlock, which for a private writable page maps it for writing).
    for (uintptr_t address = first; address < end; address += page) {
        void* at = reinterpret_cast<void*>(address);
        if (!VirtualLock(at, page)) break;
        VirtualUnlock(at, page);
    }
    readEveryPage(first, end, page);
}

void osFreeZeroPages(void* block, size_t bytes) {
    if (block != nullptr) VirtualFree(block, 0, MEM_RELEASE);
}

FILE* osOpenFile(const std::string& path, const char* mode) {
    if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return nullptr;
    // The wide interface: paths are UTF-8 (see osWideText).
    const std::wstring native = osWideText(osNativePath(path));
    if (native.empty()) return nullptr;
    const bool update = std::strchr(mode, '+') != nullptr;
    const bool reading = mode[0] == 'r';
    if (!reading) {
        // A symbolic link where the file goes is removed, never written through.
        const DWORD attributes = GetFileAttributesW(native.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            DeleteFileW(native.c_str());
        }
    }
    // Opening a device name or a pipe returns at once; only reading it could wait. The handle's type is
    // checked before any byte moves.
    const DWORD access = reading && !update ? GENERIC_READ : (reading ? GENERIC_READ | GENERIC_WRITE
                                                                      : (update ? GENERIC_READ | GENERIC_WRITE
                                                                                : GENERIC_WRITE));
    const DWORD disposition = reading ? OPEN_EXISTING : (mode[0] == 'w' ? CREATE_ALWAYS : OPEN_ALWAYS);
    HANDLE handle = CreateFileW(native.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
                                FILE_ATTRIBUTE_NORMAL | (reading ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
    if (handle == INVALID_HANDLE_VALUE) return nullptr;
    if (GetFileType(handle) != FILE_TYPE_DISK) {
        CloseHandle(handle);
        return nullptr;
    }
    int flags = std::strchr(mode, 'b') != nullptr ? _O_BINARY : _O_TEXT;
    if (reading && !update) flags |= _O_RDONLY;
    if (mode[0] == 'a') flags |= _O_APPEND;
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(handle), flags);
    if (fd < 0) {
        CloseHandle(handle);
        return nullptr;
    }
    FILE* file = _fdopen(fd, mode);
    if (file == nullptr) _close(fd);
    return file;
}
