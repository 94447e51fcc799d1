/*
 * Moves programs between the plug-in and preset files, and turns names into file names. A load
 * reads the whole file, finds the chunk stamp kChunkAuthor anywhere in it, hands setChunk the
 * bytes from the stamp on as a preset, then names the program after the menu entry. A save renames
 * the program after the file, copies the preset chunk under the state lock, and writes it to a new
 * temporary file beside the target. Only after that file is written and closed does it replace the
 * target. A failed save removes the temporary file and restores the old name. The public load and
 * save entry points turn running out of memory into an error message.
 */
#include "presets/preset_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>

#include "engine/synth_engine.h"
#include "os/os.h"
#include "plugin/kutrem_tavro.h"
#include "presets/preset_tree.h"
#include "state/chunk_bytes.h"

namespace {

constexpr char kOutOfMemoryMessage[] = "Not enough memory for the preset";
// Temporary names tried before a save gives up: one per attempt, skipping names that exist.
constexpr int kTempNameAttempts = 100;

// Both separators count, so Windows and POSIX paths split alike; npos when neither appears.
size_t lastSeparator(const std::string& path) { return path.find_last_of("/\\"); }

bool isControlCharacter(unsigned char c) {
    constexpr unsigned char kFirstPrintable = 32;
    constexpr unsigned char kDelete = 127;
    return c < kFirstPrintable || c == kDelete;
}

// Closes file (when open) and removes the temporary file.
void discardTempFile(FILE*& file, const std::string& tempPath) {
    if (file != nullptr) std::fclose(file);
    file = nullptr;
    osRemoveFile(tempPath);
}

// The system's words for an error number ("Permission denied", "No space left on device").
std::string systemReason(int error) {
    if (error == 0) return "unknown reason";
    return std::error_code(error, std::generic_category()).message();
}

// "what:\npath\nreason", the form of every failed save.
std::string saveFailure(const char* what, const std::string& path, int error) {
    return std::string(what) + ":\n" + path + "\n" + systemReason(error);
}

// A temporary file beside path, named shortly so that a name that fills the file system's limit still
// gets one: the separator and folder of path, then kPresetSaveTempPrefix, the attempt and the suffix.
std::string tempPathFor(const std::string& path, int attempt) {
    const size_t cut = lastSeparator(path);
    const std::string folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
    return folder + kPresetSaveTempPrefix + std::to_string(attempt) + kPresetSaveTempSuffix;
}

}  // namespace

// Finds the pattern, without its NUL, by letting memchr jump to each candidate first byte and
// memcmp confirm it. Null for null data, an empty pattern or data shorter than the pattern.
const uint8_t* findBytes(const uint8_t* data, size_t size, const char* pattern) {
    const size_t m = std::strlen(pattern);
    if (data == nullptr || m == 0 || size < m) return nullptr;
    const uint8_t first = static_cast<uint8_t>(pattern[0]);
    const uint8_t* end = data + size;
    const uint8_t* p = data;
    while (static_cast<size_t>(end - p) >= m) {
        // The search covers only the first end-p-m+1 bytes, so a candidate always has room for the
        // whole pattern; with data "xxAB" and pattern "AB" it scans 3 bytes and hits at offset 2.
        const void* hit = std::memchr(p, first, static_cast<size_t>(end - p) - m + 1);
        if (hit == nullptr) return nullptr;
        p = static_cast<const uint8_t*>(hit);
        if (std::memcmp(p, pattern, m) == 0) return p;
        ++p;
    }
    return nullptr;
}

// Rewrites in place, as '_', each character that Windows forbids in file names and each control
// byte. Bytes above 127 (UTF-8) stay. Returns whether anything changed.
bool sanitizeFileName(char* name) {
    bool replaced = false;
    for (char* c = name; *c != '\0'; ++c) {
        if (std::strchr("<>:\"/\\|?*", *c) != nullptr || isControlCharacter(static_cast<unsigned char>(*c))) {
            *c = '_';
            replaced = true;
        }
    }
    return replaced;
}

std::string safePresetFileName(const std::string& name) {
    std::vector<char> text(name.begin(), name.end());
    text.push_back('\0');
    sanitizeFileName(text.data());
    std::string safe(text.data());  // a NUL inside the name ends it
    // Names that would be empty or would mean the folder itself or its parent become the untitled
    // name.
    if (safe.empty() || safe == "." || safe == "..") return kUntitledPresetName;
    // A file name never starts with a dot.
    if (safe[0] == '.') safe[0] = '_';
    return safe;
}

std::string proposedPresetFileName(const std::string& programName) {
    // The extension is appended before sanitizing, so it goes through the same rules as the name.
    return safePresetFileName((programName.empty() ? std::string(kUntitledPresetName) : programName) + kPresetExtension);
}

std::string lastPathPart(const std::string& path) {
    const size_t at = lastSeparator(path);
    return at == std::string::npos ? path : path.substr(at + 1);
}

std::string pathBeforeLastPart(const std::string& path) {
    const size_t at = lastSeparator(path);
    return at == std::string::npos ? std::string() : path.substr(0, at);
}

std::string programNameFromPresetPath(const std::string& path) {
    std::string name = lastPathPart(path);
    // The extension is cut only when something is left before it, so a file named exactly the
    // extension keeps its name.
    if (name.size() > kPresetExtensionSize && name.compare(name.size() - kPresetExtensionSize, kPresetExtensionSize, kPresetExtension) == 0)
        name.resize(name.size() - kPresetExtensionSize);
    return name;
}

bool readPresetFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error) {
    bytes.clear();
    if (osPathKind(path) != OsPathKind::File) {
        error = "Not a preset file:\n" + path;
        return false;
    }
    FILE* file = osOpenFile(path, "rb");
    if (file == nullptr) {
        error = "Can not open file:\n" + path;
        return false;
    }
    // The size is found by seeking to the end; ftell's -1 on failure fails the size check.
    bool ok = std::fseek(file, 0, SEEK_END) == 0;
    const long size = ok ? std::ftell(file) : -1;
    ok = ok && size >= 0 && std::fseek(file, 0, SEEK_SET) == 0;
    if (!ok) {
        error = "Can not read file:\n" + path;
    } else if (static_cast<uint64_t>(size) > kMaxPresetFileSize) {
        error = "File too large for a preset:\n" + path;
        ok = false;
    } else {
        try {
            bytes.resize(static_cast<size_t>(size));
            ok = std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
        } catch (const std::bad_alloc&) {
            ok = false;
        }
        if (!ok) error = "Can not read file:\n" + path;
    }
    std::fclose(file);
    if (!ok) bytes.clear();
    return ok;
}

bool writePresetFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error) {
    if (bytes.empty()) {
        error = "Nothing to save: the program is empty";
        return false;
    }
    std::string tempPath;
    FILE* file = nullptr;
    int reason = 0;
    // A name that exists, or an EEXIST, moves on to the next attempt. Any other failure while the
    // name is still missing stops at once, because another name would fail alike.
    for (int attempt = 0; attempt < kTempNameAttempts && file == nullptr; ++attempt) {
        tempPath = tempPathFor(path, attempt);
        errno = 0;
        file = osCreateNewFile(tempPath);
        // errno is taken right after the call, because the path check below may change it.
        reason = errno;
        if (file == nullptr && reason != EEXIST && osPathKind(tempPath) == OsPathKind::Missing) break;  // no name clash
    }
    if (file == nullptr) {
        error = saveFailure("Can not open file for saving", path, reason);
        return false;
    }
    errno = 0;
    bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Once fwrite falls short, written stays false and the flush is skipped.
    written = written && osFlushFile(file);
    reason = errno;
    const bool closed = std::fclose(file) == 0;
    // The errno of a failed write or flush is kept; the close's errno is used only when closing
    // alone failed.
    if (written && !closed) reason = errno;
    file = nullptr;
    if (!written || !closed) {
        // file is already null here, so this only removes the temporary file.
        discardTempFile(file, tempPath);
        error = saveFailure("Can not write file", path, reason);
        return false;
    }
    errno = 0;
    // The target is touched only after the temporary file is complete and closed.
    if (!osReplaceFile(tempPath, path)) {
        reason = errno;
        discardTempFile(file, tempPath);
        error = saveFailure("Can not replace file", path, reason);
        return false;
    }
    return true;
}

namespace {

bool loadPresetFileUnguarded(kutrem_tavro& plugin, const std::string& path, const std::string& displayName,
                              std::string& error) {
    std::vector<uint8_t> bytes;
    if (!readPresetFile(path, bytes, error)) return false;
    // The stamp may follow other bytes. Everything before it is skipped, and the size counts from
    // the stamp to the end of the file.
    const uint8_t* stamp = findBytes(bytes.data(), bytes.size(), kChunkAuthor);
    if (stamp == nullptr) {
        error = "No Kutrem Tavro program in file:\n" + path;
        return false;
    }
    const auto size = static_cast<VstInt32>(bytes.size() - static_cast<size_t>(stamp - bytes.data()));
    // The chunk reader may show the missing-dependency message: no lock is held around it.
    if (plugin.setChunk(const_cast<uint8_t*>(stamp), size, true) != 1) {
        error = "The program in this file can not be read:\n" + path;
        return false;
    }
    // The program takes the entry's displayed name, not the name stored in the chunk.
    plugin.setProgramName64(displayName.c_str());
    plugin.engine->allVoicesOff(false);
    plugin.updateDisplay();
    return true;
}

bool savePresetFileUnguarded(kutrem_tavro& plugin, const std::string& path, std::string& error) {
    char oldName[kutrem_tavro::kProgramNameSize + 1];
    std::vector<uint8_t> chunk;
    {
        // The rename and the copy happen under one lock, so a host chunk call sees neither half.
        // The chunk carries the file's name.
        std::lock_guard<std::recursive_mutex> lock(plugin.stateLock);
        plugin.getProgramName64(oldName);
        plugin.setProgramName64(programNameFromPresetPath(path).c_str());
        plugin.copyPresetChunk(chunk);
    }
    // The file is written outside the lock.
    if (writePresetFile(path, chunk, error)) {
        plugin.updateDisplay();
        return true;
    }
    // A failed write gives the program its earlier name back.
    plugin.setProgramName64(oldName);
    return false;
}

}  // namespace

// Out of memory anywhere in a load or save is a failure like any other, never an exception in the host.
bool loadPresetFile(kutrem_tavro& plugin, const std::string& path, const std::string& displayName, std::string& error) {
    try {
        return loadPresetFileUnguarded(plugin, path, displayName, error);
    } catch (const std::bad_alloc&) {
        error = kOutOfMemoryMessage;
        return false;
    }
}

bool savePresetFile(kutrem_tavro& plugin, const std::string& path, std::string& error) {
    // The name is read before the try block, so a bad_alloc anywhere in the save can restore it.
    char oldName[kutrem_tavro::kProgramNameSize + 1];
    plugin.getProgramName64(oldName);
    try {
        return savePresetFileUnguarded(plugin, path, error);
    } catch (const std::bad_alloc&) {
        plugin.setProgramName64(oldName);
        error = kOutOfMemoryMessage;
        return false;
    }
}
