// The operating-system layer on Windows.
#include "os/os.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commdlg.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr DWORD kPathCapacity = 4096;

}  // namespace

std::string osModuleFilePath() {
    // Any address inside this module names it: this function's own.
    HMODULE module = nullptr;
    const DWORD flags = GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
    if (!GetModuleHandleExA(flags, reinterpret_cast<LPCSTR>(&osModuleFilePath), &module)) return {};
    std::vector<char> buffer(kPathCapacity, '\0');
    const DWORD length = GetModuleFileNameA(module, buffer.data(), kPathCapacity);
    // 0 is a failure; a full buffer means the name was cut.
    if (length == 0 || length >= kPathCapacity) return {};
    return std::string(buffer.data(), length);
}

bool osListFolder(const std::string& folder, std::vector<OsFolderEntry>& entries) {
    const std::string pattern = osNativePath(folder) + "\\*";
    WIN32_FIND_DATAA data;
    HANDLE find = FindFirstFileA(pattern.c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    do {
        OsFolderEntry item;
        item.name = data.cFileName;
        item.isFolder = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
        entries.push_back(std::move(item));
    } while (FindNextFileA(find, &data));
    FindClose(find);
    return true;
}

int osMessageBox(const std::string& text, const std::string& caption) {
    osNotifyMessageHook(caption, text);
    return MessageBoxA(nullptr, text.c_str(), caption.c_str(), MB_OK);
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
    const std::string start = osNativePath(folder);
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
    path = file.data();
    return true;
}

void osSleepMs(int milliseconds) {
    if (milliseconds > 0) Sleep(static_cast<DWORD>(milliseconds));
}

FILE* osOpenFile(const std::string& path, const char* mode) {
    if (mode == nullptr || (mode[0] != 'r' && mode[0] != 'w' && mode[0] != 'a')) return nullptr;
    const std::string native = osNativePath(path);
    const bool update = std::strchr(mode, '+') != nullptr;
    const bool reading = mode[0] == 'r';
    if (!reading) {
        // A symbolic link where the file goes is removed, never written through.
        const DWORD attributes = GetFileAttributesA(native.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
            (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
            DeleteFileA(native.c_str());
        }
    }
    // Opening a device name or a pipe returns at once; only reading it could wait. The handle's type is
    // checked before any byte moves.
    const DWORD access = reading && !update ? GENERIC_READ : (reading ? GENERIC_READ | GENERIC_WRITE
                                                                      : (update ? GENERIC_READ | GENERIC_WRITE
                                                                                : GENERIC_WRITE));
    const DWORD disposition = reading ? OPEN_EXISTING : (mode[0] == 'w' ? CREATE_ALWAYS : OPEN_ALWAYS);
    HANDLE handle = CreateFileA(native.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, disposition,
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
