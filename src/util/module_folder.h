#pragma once
// The folder of the plug-in module and the file finder over the data folder beside it.
//
// Names: the finder returns paths relative to its start folder joined with backslashes
// ("Sub\\Deeper\\name.ext") on every system, because they become item names that stored programs
// hash. Paths given to it may use either separator; it converts only when it asks the system.

#include <string>
#include <vector>

// The user data folder beside the module.
constexpr const char* kDataFolderName = "kutrem_tavro_data";
// How many levels of subfolders below its start folder findFilesRecursive opens.
constexpr int kFindFilesDepth = 4;

// The folder of the plug-in module file, without the file name and without a trailing separator
// ("C:\\Plugins" for C:\\Plugins\\x.dll, "/usr/lib/vst" for /usr/lib/vst/x.so). Found on the first
// call and kept for the life of the process; while the system cannot tell, the result is empty and
// the next call asks again. Thread: any (two instances may be built at once on two threads).
const std::string& getModuleFolder();

// Fills folder with the module file's path cut at its last separator (the whole path when it has
// none); leaves folder unchanged when the system cannot tell. Thread: any.
void computeModuleFolder(std::string& folder);

// Appends to list every file whose name ends with extension (compared without case) below the
// module folder's subfolder (the module folder itself when subfolder is empty), searching
// kFindFilesDepth levels of subfolders, as names relative to that folder. Each folder's entries are
// taken in case-insensitive name order, a subfolder's files where the subfolder comes in that order,
// so that the list is the same on every machine. Each real folder is listed once, under the first name
// the search reaches it by: links back to a folder already listed are not followed again. Never clears
// list; a missing folder adds nothing.
// Returns 0. Thread: any (not audio).
int findFilesRecursive(std::vector<std::string>& list, const std::string& subfolder, const std::string& extension);

// One level of findFilesRecursive: lists folder\relative (folder alone when relative is empty) and
// descends into its subfolders while depth > 0, each real folder once. Returns 0. Thread: any (not audio).
int findFilesInFolder(std::vector<std::string>& list, const std::string& folder, const std::string& relative,
                      const std::string& extension, int depth);

// True when text ends with suffix, comparing characters after tolower; true for an empty suffix,
// false when text is shorter than suffix. Thread: any.
bool endsWithNoCase(const std::string& text, const std::string& suffix);
