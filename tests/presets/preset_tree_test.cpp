// The preset tree: bank and category order, the file filter, qualifying folder names and the scan of a
// folder into banks, categories and entries.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "presets/preset_test_support.h"
#include "presets/preset_tree.h"

namespace {

using preset_test::TempFolder;

std::vector<std::string> names(const PresetTree& tree) {
    std::vector<std::string> out;
    for (const PresetBank& bank : tree) out.push_back(bank.name);
    return out;
}

}  // namespace

// Banks whose name contains "Brovane" in that exact case sort first, in byte order among
// themselves; all others follow in plain byte order, so uppercase comes before lowercase, "Pad"
// before "Pads", and "brovane Set" is not moved forward.
TEST(PresetTree, BanksNamingBrovaneComeFirstThenByteOrder) {
    PresetTree tree;
    for (const char* name : {"Zeta", "alpha", "Pads", "Pad", "My Brovane Set", "Brovane", "brovane Set"})
        tree.push_back(PresetBank{name, {}});
    // A fixed seed gives the same shuffles on every run, and five different input orders must all
    // sort to one result.
    std::mt19937 shuffle(7);
    for (int round = 0; round < 5; ++round) {
        std::shuffle(tree.begin(), tree.end(), shuffle);
        std::sort(tree.begin(), tree.end(), presetBankLess);
        EXPECT_EQ(names(tree), (std::vector<std::string>{"Brovane", "My Brovane Set", "Pad", "Pads", "Zeta", "alpha",
                                                         "brovane Set"}));
    }
    // Equal banks must not compare less, as std::sort needs a strict weak ordering.
    EXPECT_FALSE(presetBankLess(PresetBank{"Pad", {}}, PresetBank{"Pad", {}}));
}

TEST(PresetTree, OnlyExactPresetExtensionsMakeEntries) {
    struct Case {
        const char* file;
        // The display name is the file name with its extension removed, and fileName() must give
        // back the exact file name.
        const char* displayName;  // null: ignored
    };
    // Only a stem of at least one character followed by lowercase ".tvp" or ".fxp" at the very end
    // makes an entry; ".tvp" alone, uppercase, backup and temporary suffixes and ".fxb" are all
    // skipped.
    const Case cases[] = {
        {"Lead.tvp", "Lead"}, {"Lead.fxp", "Lead"}, {"a.tvp", "a"},  {"Bass.TVP", nullptr},
        {".tvp", nullptr},    {"x.tv", nullptr},    {"Pad.tvp.bak", nullptr}, {"Pad.tvp.0.tmp", nullptr},
        {"", nullptr},        {"Pad.fxb", nullptr},
    };
    for (const Case& c : cases) {
        // A fresh category per case keeps earlier entries from counting towards this one.
        PresetCategory category;
        addPresetFile(category, c.file);
        if (c.displayName == nullptr) {
            EXPECT_TRUE(category.entries.empty()) << c.file;
        } else {
            ASSERT_EQ(category.entries.size(), 1u) << c.file;
            EXPECT_EQ(category.entries[0].displayName, c.displayName);
            EXPECT_EQ(category.entries[0].fileName(), c.file);
        }
    }
}

// A name qualifies unless it is empty, "." or "..", or starts with two dots; a single leading dot
// followed by more text is accepted.
TEST(PresetTree, FolderNamesThatQualify) {
    EXPECT_FALSE(isPresetFolderName("."));
    EXPECT_FALSE(isPresetFolderName(".."));
    EXPECT_FALSE(isPresetFolderName("..hidden"));
    EXPECT_FALSE(isPresetFolderName(""));
    EXPECT_TRUE(isPresetFolderName(".a"));
    EXPECT_TRUE(isPresetFolderName("Bass"));
}

// Top-level folders become banks, their subfolders categories and the files in those the entries;
// loose files at either level, third-level folders and names refused above are left out.
TEST(PresetTree, ScanReadsTwoFolderLevelsInOrder) {
    TempFolder root;
    ASSERT_FALSE(root.path().empty());
    for (const char* file : {"Zeta/Lead/x.tvp", "alpha/Pad/y.tvp", "Brovane/Pads/Warm.tvp", "Brovane/Bass/Sub.fxp",
                             "Brovane/Bass/Acid.tvp", "Brovane/Bass/bright.tvp", "Brovane/Bass/Pad.tvp.bak",
                             "Brovane/Bass/Sub.tvp.3.tmp", "Brovane/Brovane/Deep.tvp", "Brovane/.hidden/H.tvp",
                             "Brovane/..dots/No.tvp", "Brovane/Bass/Deeper/Skip.tvp", "Brovane/Loose.tvp",
                             "Loose.tvp"})
        root.write(file);
    // Empty folders still make a bank or a category, with no entries.
    root.folder("Empty Bank");
    root.folder("Brovane/Empty");

    PresetTree tree;
    // The stale bank must be gone afterwards, so the scan replaces the tree rather than adding to
    // it.
    tree.push_back(PresetBank{"stale", {}});
    scanPresetTree(root.path().string(), tree);
    ASSERT_EQ(names(tree), (std::vector<std::string>{"Brovane", "Empty Bank", "Zeta", "alpha"}));

    const PresetBank& brovane = tree[0];
    std::vector<std::string> categories;
    for (const PresetCategory& c : brovane.categories) categories.push_back(c.name);
    // Plain byte order: the category named Brovane is not moved to the front.
    EXPECT_EQ(categories, (std::vector<std::string>{".hidden", "Bass", "Brovane", "Empty", "Pads"}));

    // Index 1 is "Bass" in the category order checked just above.
    const PresetCategory& bass = brovane.categories[1];
    std::vector<std::string> files;
    for (const PresetEntry& e : bass.entries) files.push_back(e.fileName());
    // Entries are not in byte order ("bright" comes before "Sub"), unlike banks and categories.
    EXPECT_EQ(files, (std::vector<std::string>{"Acid.tvp", "bright.tvp", "Sub.fxp"}));
    EXPECT_TRUE(brovane.categories[3].entries.empty());
    EXPECT_TRUE(tree[1].categories.empty());
}

TEST(PresetTree, MissingFolderGivesNoBanks) {
    TempFolder root;
    PresetTree tree;
    tree.push_back(PresetBank{"stale", {}});
    // A root that does not exist leaves the tree empty, dropping what it held before.
    scanPresetTree((root.path() / "missing").string(), tree);
    EXPECT_TRUE(tree.empty());
}
