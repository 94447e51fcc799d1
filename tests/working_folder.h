#pragma once
// The test process's working folder moved to a folder of its own for a while (as a host's might be), put
// back when the guard goes; what a test writes there by mistake shows in listing().

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

class WorkingFolderGuard {
public:
    explicit WorkingFolderGuard(const std::filesystem::path& folder) : before(std::filesystem::current_path()) {
        std::filesystem::create_directories(folder);
        std::filesystem::current_path(folder);
        here = std::filesystem::current_path();
    }
    ~WorkingFolderGuard() {
        std::error_code ignored;
        std::filesystem::current_path(before, ignored);
    }
    WorkingFolderGuard(const WorkingFolderGuard&) = delete;
    WorkingFolderGuard& operator=(const WorkingFolderGuard&) = delete;

    // The names of everything in the folder.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(here)) names.push_back(entry.path().filename().string());
        return names;
    }

private:
    std::filesystem::path before;
    std::filesystem::path here;
};
