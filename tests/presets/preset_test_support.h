#pragma once
// A temporary folder for preset tests, removed with everything in it; files made with given bytes.

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plugin/kutrem_tavro.h"

namespace preset_test {

namespace fs = std::filesystem;

class TempFolder {
public:
    TempFolder() {
        std::string pattern = (fs::temp_directory_path() / "tavro_presets_XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) root = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;
        // Folders a test made read-only must be writable again to be removed.
        for (auto it = fs::recursive_directory_iterator(root, ignored); it != fs::recursive_directory_iterator(); ++it)
            if (it->is_directory(ignored)) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(root, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    fs::path path(const std::string& relative = {}) const { return relative.empty() ? root : root / relative; }
    // Makes the file (and its folders) holding bytes; returns its path.
    std::string write(const std::string& relative, const std::vector<uint8_t>& bytes = {}) const {
        const fs::path file = root / relative;
        fs::create_directories(file.parent_path());
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return file.string();
    }
    void folder(const std::string& relative) const { fs::create_directories(root / relative); }

private:
    fs::path root;
};

// Makes a folder read-only for its life: by permissions, or for root (who writes anyway) by the
// immutable attribute where the file system has one. active() tells whether it worked.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(const fs::path& folder) : path(folder) {
        if (geteuid() != 0) {
            std::error_code error;
            fs::permissions(path, fs::perms::owner_read | fs::perms::owner_exec, error);
            made = !error;
            return;
        }
        made = setImmutable(true);
    }
    ~ReadOnlyFolder() {
        if (!made) return;
        if (geteuid() != 0) {
            std::error_code ignored;
            fs::permissions(path, fs::perms::owner_all, ignored);
        } else {
            setImmutable(false);
        }
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;
    bool active() const { return made; }

private:
    bool setImmutable(bool on) {
        const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) return false;
        int flags = 0;
        bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        close(fd);
        return ok;
    }
    fs::path path;
    bool made = false;
};

inline std::vector<uint8_t> readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The plug-in's whole program name.
inline std::string programNameOf(kutrem_tavro& plugin) {
    char text[kutrem_tavro::kProgramNameSize + 1];
    plugin.getProgramName64(text);
    return text;
}

// The chunk a preset file of the plug-in's current program holds.
inline std::vector<uint8_t> presetChunkOf(kutrem_tavro& plugin) {
    std::vector<uint8_t> bytes;
    plugin.copyPresetChunk(bytes);
    return bytes;
}

inline std::vector<uint8_t> bytesOf(const std::string& text) { return std::vector<uint8_t>(text.begin(), text.end()); }

}  // namespace preset_test
