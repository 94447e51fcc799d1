/*
 * Builds the preset menu tree in three levels. It lists the preset root for bank folders, each
 * bank for category folders and each category for files, keeping only names that pass
 * isPresetFolderName at the first two levels. Banks are sorted by presetBankLess, categories by
 * byte order and file names by fileNameLess. The files are sorted before addPresetFile filters
 * them by extension, so the entries keep the sorted order. Each scan clears the tree and rebuilds
 * it whole.
 */
#include "presets/preset_tree.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "os/os.h"
#include "util/module_folder.h"

namespace {

// Case-insensitive name order, byte order between names that differ only in case.
bool fileNameLess(const std::string& a, const std::string& b) {
    // Folded bytes are compared up to the shorter length, and the first difference decides.
    // Example: "bass" and "Bell" differ at 'a' < 'e', so "bass" comes first, although 'B' < 'b' in
    // byte order.
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const auto lowerA = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(a[i])));
        const auto lowerB = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(b[i])));
        if (lowerA != lowerB) return lowerA < lowerB;
    }
    // When the folded prefix is equal, the shorter name comes first. Only names of equal length
    // and equal folding fall to byte order, where "Pad" precedes "pad".
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

std::vector<OsFolderEntry> listFolder(const std::string& folder) {
    std::vector<OsFolderEntry> items;
    // The result of osListFolder is not checked; whatever it put into items is used, so a folder
    // it cannot list adds nothing.
    osListFolder(folder, items);
    return items;
}

}  // namespace

bool presetBankLess(const PresetBank& a, const PresetBank& b) {
    const bool markA = a.name.find(kFactoryBankMark) != std::string::npos;
    const bool markB = b.name.find(kFactoryBankMark) != std::string::npos;
    // A bank whose name contains kFactoryBankMark sorts before one without. Between two banks of
    // the same kind byte order decides, which keeps the ordering strict for std::sort.
    if (markA != markB) return markA;
    return a.name < b.name;
}

void addPresetFile(PresetCategory& category, const char* fileName) {
    const size_t length = std::strlen(fileName);
    // At least one character must precede the extension, so a file named just ".tvp" is skipped.
    if (length < kPresetExtensionSize + 1) return;
    const char* extension = fileName + length - kPresetExtensionSize;
    if (std::strcmp(extension, kPresetExtension) != 0 && std::strcmp(extension, kProgramFileExtension) != 0) return;
    // displayName is the name less its last kPresetExtensionSize characters; the extension is
    // copied from the file name itself.
    category.entries.push_back(PresetEntry{std::string(fileName, length - kPresetExtensionSize), extension});
}

bool isPresetFolderName(const std::string& name) {
    // compare(0, 2, "..") refuses ".." and every name that starts with two dots; a name with a
    // single leading dot passes.
    return !name.empty() && name != "." && name.compare(0, 2, "..") != 0;
}

std::string presetRootFolder() {
    return joinPresetPath(joinPresetPath(osNativePath(getModuleFolder()), kDataFolderName), kPresetFolderName);
}

std::string joinPresetPath(const std::string& path, const std::string& name) {
    return path + kOsPathSeparator + name;
}

void scanPresetTree(const std::string& root, PresetTree& tree) {
    tree.clear();
    for (const OsFolderEntry& item : listFolder(root))
        if (item.isFolder && isPresetFolderName(item.name)) tree.push_back(PresetBank{item.name, {}});
    std::sort(tree.begin(), tree.end(), presetBankLess);

    for (PresetBank& bank : tree) {
        const std::string bankFolder = joinPresetPath(root, bank.name);
        for (const OsFolderEntry& item : listFolder(bankFolder))
            if (item.isFolder && isPresetFolderName(item.name)) bank.categories.push_back(PresetCategory{item.name, {}});
        std::sort(bank.categories.begin(), bank.categories.end(),
                  [](const PresetCategory& a, const PresetCategory& b) { return a.name < b.name; });

        for (PresetCategory& category : bank.categories) {
            std::vector<std::string> files;
            // Only non-folders are gathered here; subfolders of a category are ignored.
            for (const OsFolderEntry& item : listFolder(joinPresetPath(bankFolder, category.name)))
                if (!item.isFolder) files.push_back(item.name);
            std::sort(files.begin(), files.end(), fileNameLess);
            for (const std::string& file : files) addPresetFile(category, file.c_str());
        }
    }
}
