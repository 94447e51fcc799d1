/*
 * Holds the two built-in scripts and reads every .txt file below the arps folder into a script,
 * rewriting one assembler log per load. Each loop of a built-in script plays $n at $vel, waits one
 * tick and releases it. It then moves $n with up or down and jumps back to @loop through valid.
 */
#include "arp/script_library.h"

#include <memory>

#include "arp/assembler.h"
#include "os/os.h"
#include "util/module_folder.h"

const char* const kArpScriptUp =
    "set $vel .5\n"
    "lo $n\n"
    "@loop\n"
    "on $n $vel\n"
    "wait 1\n"
    "off $n\n"
    "up $n\n"
    "valid $n @loop";

const char* const kArpScriptDown =
    "set $vel .5\n"
    "hi $n\n"
    "@loop\n"
    "on $n $vel\n"
    "wait 1\n"
    "off $n\n"
    "down $n\n"
    "valid $n @loop";

const char* const kArpFolder = "kutrem_tavro_data\\arps";

namespace {

// Script files larger than this are not scripts: they are skipped like unreadable files.
constexpr long kMaxScriptBytes = 1L << 20;

struct FileCloser {
    void operator()(FILE* file) const {
        if (file != nullptr) std::fclose(file);
    }
};
using FileHandle = std::unique_ptr<FILE, FileCloser>;

}  // namespace

void loadArpFile(std::vector<ArpCode>& scripts, std::vector<std::string>& names, const std::string& path,
                 const std::string& name, const OpRegistry& ops, FILE* log) {
    FileHandle file(osOpenFile(path, "rb"));
    if (!file) return;
    if (std::fseek(file.get(), 0, SEEK_END) != 0) return;
    const long size = std::ftell(file.get());
    // ftell gives -1 on failure, so failed, empty and oversized files are all skipped.
    if (size <= 0 || size > kMaxScriptBytes) return;
    if (std::fseek(file.get(), 0, SEEK_SET) != 0) return;
    // One byte more than the file, so the terminator fits even after a full read.
    std::string text(static_cast<size_t>(size) + 1, '\0');
    const size_t read = std::fread(&text[0], 1, static_cast<size_t>(size), file.get());
    text[read] = '\0';  // the text ends at the file's end or at an earlier NUL
    ArpCode code;
    assembleScript(code, text.c_str(), ops, path.c_str(), log);
    if (code.empty()) return;
    scripts.push_back(std::move(code));
    names.push_back(name);
}

void loadArpFolder(std::vector<ArpCode>& scripts, std::vector<std::string>& names, const OpRegistry& ops) {
    const std::string folder = getModuleFolder() + "\\" + kArpFolder;
    // If the log cannot be opened, its pointer is null and assembly writes nothing.
    FileHandle log(osOpenFile(folder + "\\assembler.log", "wb"));
    std::vector<std::string> files;
    findFilesRecursive(files, kArpFolder, "txt");
    for (const std::string& file : files)
        loadArpFile(scripts, names, osNativePath(folder + "\\" + file), file, ops, log.get());
}
