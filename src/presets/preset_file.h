#pragma once
// Preset files: finding the program chunk in a file's bytes, reading a file with checks, writing one so
// that an existing file is replaced whole or not at all, and the names and paths the browser derives.
//
// A preset file holds one program chunk. Whatever precedes the first author stamp "KelvanOstrum####"
// (a VST program file's header, for one) is skipped; the chunk runs from there to the end of the file.
//
// Thread: editor (the host's GUI thread), except where a function says otherwise.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class kutrem_tavro;

// Larger files are refused unread: a program chunk takes a few kilobytes.
constexpr uint64_t kMaxPresetFileSize = uint64_t{16} * 1024 * 1024;
// Proposed when the program has no name.
constexpr char kUntitledPresetName[] = "Untitled";
// The temporary file of a save lies beside the preset, named by this prefix, an attempt number and the
// suffix: short whatever the preset's name, hidden, and never with a preset extension, so the browser
// never lists one.
constexpr char kPresetSaveTempPrefix[] = ".tavro-save-";
constexpr char kPresetSaveTempSuffix[] = ".tmp";

// The first position of pattern (NUL-terminated, at least one byte) lying wholly inside data[0, size), or
// null. Thread: any.
const uint8_t* findBytes(const uint8_t* data, size_t size, const char* pattern);

// Replaces in place every character of the NUL-terminated name that a file name cannot hold on either
// system: < > : " / \ | ? * and the control characters below 32 and 127, each by "_". Returns whether it
// replaced any. Thread: any.
bool sanitizeFileName(char* name);

// A file name that is safe to create: sanitised, a leading dot replaced by "_", an empty name (or "." or
// "..") replaced by kUntitledPresetName. Thread: any.
std::string safePresetFileName(const std::string& name);

// The file name proposed for saving a program of this name: safePresetFileName(name + ".tvp") for a
// name, kUntitledPresetName + ".tvp" for an empty one. Thread: any.
std::string proposedPresetFileName(const std::string& programName);

// The last part of a path, after its last "/" or "\" (the whole path when it has none). Thread: any.
std::string lastPathPart(const std::string& path);
// Everything before the last "/" or "\", or empty when there is none. Thread: any.
std::string pathBeforeLastPart(const std::string& path);

// The program name for a saved file: its file name, less a final ".tvp" (exact case) when the name is
// longer than the extension. Thread: any.
std::string programNameFromPresetPath(const std::string& path);

// Reads a whole preset file into bytes. False, with a message in error and bytes empty, when the path is
// not a regular file, cannot be opened, is larger than kMaxPresetFileSize, or is not read in full (also
// when memory runs out).
bool readPresetFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& error);

// Writes bytes as the file path, replacing an existing file in one step: the bytes go to a new temporary
// file in the same folder, which is flushed, closed and then renamed over path. False, with a message in
// error, when bytes are empty or any step fails; the old file is then as it was and the temporary file is
// gone. The message names the step, the path and the system's reason on lines of their own ("Can not
// open file for saving:\n<path>\nPermission denied").
bool writePresetFile(const std::string& path, const std::vector<uint8_t>& bytes, std::string& error);

// Loads the preset file path into the plug-in with the preset flag (parameters kept on preset load hold
// their values). When the chunk is applied the program is named displayName, the voices are freed and the
// host is asked to refresh its display; true. False, with the reason in error, when the file cannot be
// read, holds no stamp, or its chunk is refused: nothing changes then.
bool loadPresetFile(kutrem_tavro& plugin, const std::string& path, const std::string& displayName, std::string& error);

// Names the program after the file (programNameFromPresetPath) and saves it as path with
// writePresetFile. The chunk is copied under the plug-in's state lock with the save counter stored as
// 1; the plug-in's own counter is unchanged. On failure the old name is restored and error says why.
bool savePresetFile(kutrem_tavro& plugin, const std::string& path, std::string& error);
