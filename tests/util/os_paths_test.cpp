// How a typed name becomes a path against the folder a file dialog proposes.

#include <gtest/gtest.h>

#include <string>

#include "os/os.h"

// The folder parts of the expected paths keep their forward slashes; only the joins use the
// platform separator. A trailing separator on the folder is not doubled, "./" is dropped, ".."
// climbs one folder and stops at "/", and backslashes in a typed name count as separators.
TEST(OsPaths, TypedNamesResolveAgainstTheProposedFolder) {
    const std::string sep(1, kOsPathSeparator);
    struct Case {
        const char* folder;
        const char* name;
        std::string expected;
    } cases[] = {
        {"/data/patches/Bank/Pads", "Glass.tvp", "/data/patches/Bank/Pads" + sep + "Glass.tvp"},
        {"/data/patches/Bank/Pads/", "Glass.tvp", "/data/patches/Bank/Pads" + sep + "Glass.tvp"},
        {"/data/patches/Bank/Pads", "./Sub/Glass", "/data/patches/Bank/Pads" + sep + "Sub" + sep + "Glass"},
        {"/data/patches/Bank/Pads", "../Bass\\Low.tvp", "/data/patches/Bank" + sep + "Bass" + sep + "Low.tvp"},
        {"/data", "../../../x.tvp", "/" + std::string("x.tvp")},
        {"/data/patches", "/tmp/../elsewhere.tvp", "/tmp/../elsewhere.tvp"},  // absolute: as it stands
        {"\\data", "\\x.tvp", "\\x.tvp"},
        {"", "Glass.tvp", "Glass.tvp"},
        {"relative/folder", "..", "relative"},
    };
    // An absolute name comes back unchanged, even with ".." inside, and an empty folder leaves the
    // name as typed. Each failure message names its folder and name.
    for (const Case& c : cases) EXPECT_EQ(osResolvePath(c.folder, c.name), c.expected) << c.folder << " + " << c.name;
    EXPECT_TRUE(osIsAbsolutePath("/x"));
    EXPECT_TRUE(osIsAbsolutePath("\\x"));
    EXPECT_FALSE(osIsAbsolutePath("x/y"));
    // An empty name is relative, so it resolves against the folder.
    EXPECT_FALSE(osIsAbsolutePath(""));
#ifdef _WIN32
    EXPECT_TRUE(osIsAbsolutePath("C:\\x"));
    // Climbing with ".." from a drive root stays on that root.
    EXPECT_EQ(osResolvePath("C:\\", ".."), "C:\\");
#endif
}
