#include "util/module_folder.h"

#include "os/os.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <mutex>
#include <set>

namespace {

// The process-wide module folder: written once under the mutex, then only read.
struct ModuleFolderCache {
    std::mutex mutex;
    std::atomic<bool> ready{false};
    std::string folder;
};

ModuleFolderCache& moduleFolderCache() {
    static ModuleFolderCache cache;
    return cache;
}

int lowerChar(char c) { return std::tolower(static_cast<unsigned char>(c)); }

// Case-insensitive name order; names equal but for case fall back to byte order, so that the order
// is total and the same on every machine.
bool precedesByName(const OsFolderEntry& a, const OsFolderEntry& b) {
    const bool lowerLess = std::lexicographical_compare(
        a.name.begin(), a.name.end(), b.name.begin(), b.name.end(),
        [](char x, char y) { return lowerChar(x) < lowerChar(y); });
    if (lowerLess) return true;
    const bool lowerGreater = std::lexicographical_compare(
        b.name.begin(), b.name.end(), a.name.begin(), a.name.end(),
        [](char x, char y) { return lowerChar(x) < lowerChar(y); });
    if (lowerGreater) return false;
    return a.name < b.name;
}

}  // namespace

void computeModuleFolder(std::string& folder) {
    std::string path = osModuleFilePath();
    if (path.empty()) return;
    const size_t cut = path.find_last_of("\\/");
    if (cut != std::string::npos) path.resize(cut);
    folder = path;
}

const std::string& getModuleFolder() {
    static const std::string kUnknown;
    ModuleFolderCache& cache = moduleFolderCache();
    if (cache.ready.load(std::memory_order_acquire)) return cache.folder;
    std::lock_guard<std::mutex> lock(cache.mutex);
    if (!cache.ready.load(std::memory_order_relaxed)) {
        std::string folder;
        computeModuleFolder(folder);
        if (folder.empty()) return kUnknown;  // ask again next time
        cache.folder = folder;
        cache.ready.store(true, std::memory_order_release);
    }
    return cache.folder;
}

bool endsWithNoCase(const std::string& text, const std::string& suffix) {
    if (text.size() < suffix.size()) return false;
    const size_t offset = text.size() - suffix.size();
    for (size_t i = 0; i < suffix.size(); ++i) {
        if (lowerChar(text[offset + i]) != lowerChar(suffix[i])) return false;
    }
    return true;
}

namespace {

// One folder of a search and, depth first, its subfolders. A folder is listed only the first time the
// search reaches it: links that lead back to a folder already listed (to "." or a parent, or two links
// to one place) add nothing, so a loop of links costs one look at each link.
void listFolderOnce(std::vector<std::string>& list, const std::string& folder, const std::string& relative,
                    const std::string& extension, int depth, std::set<OsFileIdentity>& visited) {
    const std::string listed = relative.empty() ? folder : folder + '\\' + relative;
    OsFileIdentity identity;
    if (osFileIdentity(listed, identity) && !visited.insert(identity).second) return;
    std::vector<OsFolderEntry> entries;
    if (!osListFolder(listed, entries)) return;
    std::sort(entries.begin(), entries.end(), precedesByName);

    for (const OsFolderEntry& entry : entries) {
        const std::string name = relative.empty() ? entry.name : relative + '\\' + entry.name;
        if (entry.isFolder) {
            // "." and "..", and names beginning with "..", are never descended; ".git" is.
            const bool skipped = entry.name == "." || entry.name.compare(0, 2, "..") == 0;
            if (depth > 0 && !skipped) listFolderOnce(list, folder, name, extension, depth - 1, visited);
        } else if (endsWithNoCase(entry.name, extension)) {
            list.push_back(name);
        }
    }
}

}  // namespace

int findFilesInFolder(std::vector<std::string>& list, const std::string& folder, const std::string& relative,
                      const std::string& extension, int depth) {
    std::set<OsFileIdentity> visited;
    listFolderOnce(list, folder, relative, extension, depth, visited);
    return 0;
}

int findFilesRecursive(std::vector<std::string>& list, const std::string& subfolder, const std::string& extension) {
    const std::string& moduleFolder = getModuleFolder();
    // Without the module folder the start would be the file system's root: find nothing instead.
    if (moduleFolder.empty()) return 0;
    const std::string start = subfolder.empty() ? moduleFolder : moduleFolder + '\\' + subfolder;
    return findFilesInFolder(list, start, std::string(), extension, kFindFilesDepth);
}
