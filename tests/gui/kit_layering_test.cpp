// The view kit stands on its own: nothing under platform/gui/ includes a header of the engine's sources,
// so the kit can be read, built and tested without them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace fs = std::filesystem;

namespace {

TEST(KitLayering, TheViewKitIncludesOnlyThePlatformLayers) {
    const fs::path platform = fs::path(TAVRO_SOURCE_DIR) / "platform";
    const std::regex include(R"re(^\s*#\s*include\s*"([^"]+)")re");
    int32_t files = 0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(platform / "gui")) {
        const std::string extension = entry.path().extension().string();
        if (!entry.is_regular_file() || (extension != ".h" && extension != ".cpp")) continue;
        ++files;
        std::ifstream in(entry.path());
        std::string line;
        while (std::getline(in, line)) {
            std::smatch match;
            if (!std::regex_search(line, match, include)) continue;
            const std::string header = match[1].str();
            const bool found = fs::exists(platform / header) || fs::exists(entry.path().parent_path() / header);
            EXPECT_TRUE(found) << entry.path().filename().string() << " includes \"" << header
                               << "\", which is not a platform header";
        }
    }
    EXPECT_GT(files, 0) << "no kit sources under " << platform.string();
}

}  // namespace
