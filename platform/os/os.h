#pragma once
// The thin operating-system layer: everything the engine asks of the system besides plain files.
// One implementation per system: os_posix.cpp (Linux) and os_win32.cpp (Windows); the messages
// hook is shared (os_messages.cpp).
//
// Paths: the engine builds item names and data-folder paths with backslashes (they are hashed into
// stored programs and must not depend on the system). Every function here that takes a path accepts
// both separators and converts to the native one itself; osNativePath does that conversion for code
// that opens files by other means.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

// The native path separator of this system.
#ifdef _WIN32
constexpr char kOsPathSeparator = '\\';
#else
constexpr char kOsPathSeparator = '/';
#endif

// path with every '\\' and '/' replaced by kOsPathSeparator. Thread: any.
std::string osNativePath(const std::string& path);

// Whether path names its place without a folder to start from: it begins with a separator (either one),
// and on Windows also with a drive letter and a colon. Thread: any.
bool osIsAbsolutePath(const std::string& path);
// A path as a file dialog takes a typed name: an absolute name as it stands; otherwise the name's parts
// follow folder, "." parts dropped and each ".." taking one part of folder off (never above its root,
// and never a part of the folder's root). An empty folder leaves name as it is. Thread: any.
std::string osResolvePath(const std::string& folder, const std::string& name);

// Opens path (after osNativePath) like std::fopen, for regular files only: a FIFO, a device or a folder
// of that name gives null at once, without blocking (opening a FIFO that no one writes would wait
// forever). Writing modes ("w", "a") never write through a symbolic link: a link standing where the file
// goes is removed and a new file made in its place. Paths are UTF-8; on Windows the file is opened
// through the wide-character interface, and a path that is not valid UTF-8 is taken as text in the
// system's ANSI code page (names that older files stored that way). Thread: any (not audio).
FILE* osOpenFile(const std::string& path, const char* mode);

// name (UTF-8) as the system's ANSI code page writes it, for names that older stored programs hold in
// that form: on Windows when the name has non-ASCII letters that the code page holds; empty for ASCII
// names, for letters the code page lacks, and always on Linux. Thread: any.
std::string osAnsiName(const std::string& name);

// Full path (UTF-8) of the file of the module that holds this code: the plug-in module when the
// engine is linked into it, else the program. Empty when the system cannot tell. Thread: any (not audio).
std::string osModuleFilePath();

struct OsFolderEntry {
    std::string name;  // the name alone, no folder, in UTF-8
    bool isFolder = false;
};

// Appends the entries of folder to entries, in the order the system returns them, "." and ".."
// included when the system lists them. False (nothing appended) when the folder cannot be opened.
// Thread: any (not audio).
bool osListFolder(const std::string& folder, std::vector<OsFolderEntry>& entries);

// Shows text to the user with an OK button and returns when it is dismissed; 1 (OK) on return.
// On Windows a modal message box. On Linux there is no box: the caption and text go to standard
// error, to the file named by the environment variable TAVRO_MESSAGE_LOG when set (one line
// "caption: text" each, for tests that load the module from outside), and to the message hook;
// the call never blocks. On Windows too the variable, when set, sends the line to its file in place
// of the box, so that tests run without a desktop. Thread: editor/host (never audio).
int osMessageBox(const std::string& text, const std::string& caption);

// Receives every message that osMessageBox shows (on every system), before it is shown.
using OsMessageHook = std::function<void(const std::string& caption, const std::string& text)>;
// Installs hook (an empty function removes it); returns the previous one. Thread: any.
OsMessageHook osSetMessageHook(OsMessageHook hook);
// Calls the installed hook, if any. Used by the osMessageBox implementations. Thread: any.
void osNotifyMessageHook(const std::string& caption, const std::string& text);
// Appends "caption: text" to the file named by TAVRO_MESSAGE_LOG; false when the variable is not set.
// Used by the osMessageBox implementations. Thread: any.
bool osAppendMessageLog(const std::string& caption, const std::string& text);

// Asks the user for a file to save to. title is the dialog title, extension the file type without the
// dot ("fxp"), folder where the dialog starts (may be empty). True with path set when the user chose
// a file, false when cancelled. On Linux no dialog exists yet: always false. Thread: editor.
bool osSaveFileDialog(const std::string& title, const std::string& extension, const std::string& folder,
                      std::string& path);

// The identity of a file or folder on this machine: the device (volume) and the file's number on it.
// Two paths that lead to one folder, through links or not, give equal identities.
struct OsFileIdentity {
    uint64_t device = 0;
    uint64_t file = 0;
    bool operator<(const OsFileIdentity& other) const {
        return device != other.device ? device < other.device : file < other.file;
    }
    bool operator==(const OsFileIdentity& other) const { return device == other.device && file == other.file; }
};
// The identity of what path names, following symbolic links; false when it cannot be examined.
// Thread: any (not audio).
bool osFileIdentity(const std::string& path, OsFileIdentity& identity);

// What a path names, following symbolic links.
enum class OsPathKind { Missing, File, Folder, Other };
// Other: a device, a FIFO, a socket. Missing also when the path cannot be examined. Thread: any (not audio).
OsPathKind osPathKind(const std::string& path);

// Creates path for writing in byte mode, failing (null) when anything of that name exists already or it
// cannot be made. Thread: any (not audio).
FILE* osCreateNewFile(const std::string& path);
// Flushes file's buffers and asks the system to put its bytes on the disk; false on a failure.
bool osFlushFile(FILE* file);
// Renames from to to, replacing a file named to in one step: a reader sees the old or the new file,
// never a part. Both must lie in one folder (one file system). Thread: any (not audio).
bool osReplaceFile(const std::string& from, const std::string& to);
// On a failure of osCreateNewFile, osFlushFile or osReplaceFile, errno holds the reason (EACCES,
// ENOENT, ENOSPC, EEXIST ...) on both systems.
// Removes a file. Thread: any (not audio).
bool osRemoveFile(const std::string& path);

// Pauses the calling thread for milliseconds ms (nothing for 0 or less). Thread: any (not audio).
void osSleepMs(int milliseconds);

// A block of `bytes` bytes straight from the system, reading as zeros: its pages take memory only when
// first written, and a page nothing writes stays free (small pages only, so that one write does not make
// a large page resident). Null when the system has no room. Thread: any (not audio).
void* osAllocateZeroPages(size_t bytes);
// Gives a block of osAllocateZeroPages back; `bytes` as allocated. Null does nothing. Thread: any (not audio).
void osFreeZeroPages(void* block, size_t bytes);
// Maps the pages that overlap [begin, begin + bytes) of a block of osAllocateZeroPages as its first write
// would, without writing: what they hold stays as it is, another thread may write them meanwhile, and
// that thread's first write then takes no page fault. The pages take memory from now on. Best effort:
// where the system offers no way, pages stay as they were. Thread: any (not audio).
void osPopulatePages(void* begin, size_t bytes);
