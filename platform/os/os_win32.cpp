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
#include <sys/stat.h>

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

OsPathKind osPathKind(const std::string& path) {
    const DWORD attributes = GetFileAttributesA(osNativePath(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return OsPathKind::Missing;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return OsPathKind::Folder;
    if (attributes & FILE_ATTRIBUTE_DEVICE) return OsPathKind::Other;
    return OsPathKind::File;
}

FILE* osCreateNewFile(const std::string& path) {
    const int fd = _open(osNativePath(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    FILE* file = _fdopen(fd, "wb");
    if (file == nullptr) _close(fd);
    return file;
}

bool osFlushFile(FILE* file) { return std::fflush(file) == 0 && _commit(_fileno(file)) == 0; }

bool osReplaceFile(const std::string& from, const std::string& to) {
    return MoveFileExA(osNativePath(from).c_str(), osNativePath(to).c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool osRemoveFile(const std::string& path) { return DeleteFileA(osNativePath(path).c_str()) != 0; }

void osSleepMs(int milliseconds) {
    if (milliseconds > 0) Sleep(static_cast<DWORD>(milliseconds));
}
