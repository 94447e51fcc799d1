#pragma once
// The preset tree: bank folders under the data folder's "patches", category folders in each bank, preset
// files in each category. Built by a folder scan on the editor thread; nothing else touches it.
//
// Order: banks whose name contains "Brovane" first, then the others, each group in plain byte order;
// categories in plain byte order; the files of a category in case-insensitive name order (byte order
// between names that differ only in case), so that the menus read the same on every machine.

#include <deque>
#include <string>
#include <vector>

// The preset file extensions that the browser lists (exact, lower case).
constexpr char kPresetExtension[] = ".tvp";
constexpr char kProgramFileExtension[] = ".fxp";
constexpr size_t kPresetExtensionSize = 4;
// The folder of the data folder that holds the banks.
constexpr char kPresetFolderName[] = "patches";
// The text that moves a bank to the front.
constexpr char kFactoryBankMark[] = "Brovane";

// One preset file: its name without the extension (the menu text and the program name after loading) and
// the extension, ".tvp" or ".fxp".
struct PresetEntry {
    std::string displayName;
    std::string extension;

    std::string fileName() const { return displayName + extension; }
};

// One category folder and its preset files.
struct PresetCategory {
    std::string name;
    std::vector<PresetEntry> entries;
};

// One bank folder and its category folders.
struct PresetBank {
    std::string name;
    std::vector<PresetCategory> categories;
};

using PresetTree = std::deque<PresetBank>;

// Whether bank a sorts before bank b: a name containing "Brovane" (case-sensitive) before one without,
// else plain byte order. Thread: any.
bool presetBankLess(const PresetBank& a, const PresetBank& b);

// Appends an entry for a file name of at least 5 characters ending in ".tvp" or ".fxp" exactly; ignores
// every other name. Thread: any.
void addPresetFile(PresetCategory& category, const char* fileName);

// Whether a listed folder name may become a bank or a category: not ".", not beginning with "..", not
// empty. Thread: any.
bool isPresetFolderName(const std::string& name);

// The preset root below the module folder: <module>/kutrem_tavro_data/patches (native separators).
// Thread: editor.
std::string presetRootFolder();

// path + native separator + name; name is taken as it is (a folder or file name, never converted).
// Thread: any.
std::string joinPresetPath(const std::string& path, const std::string& name);

// Replaces tree by a scan of root: banks (sorted), their categories (sorted), their preset files. A
// missing or unreadable folder adds nothing. Opens no file. Thread: editor.
void scanPresetTree(const std::string& root, PresetTree& tree);
