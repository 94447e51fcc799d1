/*
 * Tests the file search and the module folder lookup on real scratch trees. findFilesInFolder
 * appends the paths of files whose names end with the extension in any case. The paths are
 * relative to the start, joined by backslashes, and sorted without case, with subfolder entries
 * placed by their folder name. findFilesRecursive does the same below the module folder.
 * getModuleFolder caches the folder of the running program, which computeModuleFolder works out
 * afresh.
 */
#include "util/module_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A scratch folder tree, removed again at the end of the test.
class TempTree {
public:
    // mkdtemp replaces the XXXXXX in the buffer and returns the new folder's path.
    explicit TempTree(const fs::path& parent = fs::temp_directory_path()) {
        std::string pattern = (parent / "tavro_files_XXXXXX").string();
        root_ = mkdtemp(pattern.data());
    }
    // The error_code form keeps remove_all from throwing in the destructor.
    ~TempTree() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    const fs::path& root() const { return root_; }
    // Creates the parent folders as needed and writes a one-byte file.
    void file(const std::string& relative) const {
        const fs::path path = root_ / relative;
        fs::create_directories(path.parent_path());
        std::ofstream(path) << "x";
    }
    void folder(const std::string& relative) const { fs::create_directories(root_ / relative); }

private:
    fs::path root_;
};

std::vector<std::string> find(const TempTree& tree, const std::string& extension) {
    std::vector<std::string> list;
    // kFindFilesDepth is the normal search depth, and the search returns 0 on these trees.
    EXPECT_EQ(findFilesInFolder(list, tree.root().string(), "", extension, kFindFilesDepth), 0);
    return list;
}

}  // namespace

TEST(FindFiles, ListsMatchingFilesInCaseInsensitiveOrderWithSubfoldersInPlace) {
    TempTree tree;
    // footxt matches txt too: the extension is compared as a plain suffix, without a dot.
    for (const char* name : {"x.wav", "s/c.txt", "B.TXT", "a.txt", "footxt", "t/d.TxT", "b2.txt", "B1.txt", "A.txt"}) {
        tree.file(name);
    }
    tree.folder("empty");
    tree.folder("dir.txt");  // a folder is never listed, whatever its name
    // a.txt and A.txt differ only by case: byte order decides, upper case first.
    const std::vector<std::string> expected = {"A.txt", "a.txt", "B.TXT", "B1.txt", "b2.txt", "footxt", "s\\c.txt",
                                               "t\\d.TxT"};
    // Paths in the listing use backslashes on every platform.
    EXPECT_EQ(find(tree, "txt"), expected);
    // Upper-case WAV still finds x.wav.
    EXPECT_EQ(find(tree, "WAV"), std::vector<std::string>{"x.wav"});
    EXPECT_EQ(find(tree, "ogg"), std::vector<std::string>{});
}

TEST(FindFiles, OpensFourLevelsOfSubfoldersAndNoMore) {
    TempTree tree;
    tree.file("top.txt");
    // At kFindFilesDepth, files four folders down are found and files five down are not.
    tree.file("1/2/3/4/four.txt");
    tree.file("1/2/3/4/5/five.txt");
    tree.file("1/one.txt");
    const std::vector<std::string> expected = {"1\\2\\3\\4\\four.txt", "1\\one.txt", "top.txt"};
    EXPECT_EQ(find(tree, "txt"), expected);

    std::vector<std::string> shallow;
    // Depth 0 lists only the start folder's own files.
    findFilesInFolder(shallow, tree.root().string(), "", "txt", 0);
    EXPECT_EQ(shallow, std::vector<std::string>{"top.txt"});
}

TEST(FindFiles, DescendsDotFoldersButNotDoubleDotNames) {
    TempTree tree;
    tree.file(".git/h.txt");
    // A name beginning with two dots is neither listed nor entered.
    tree.file("..odd/skipped.txt");
    EXPECT_EQ(find(tree, "txt"), std::vector<std::string>{".git\\h.txt"});
}

// Links back into the tree (sixteen to ".", one to a parent, a second name for a subfolder) would make
// every file appear under thousands of names; each real folder is listed once, by the first name reached.
TEST(FindFiles, ListsEachRealFolderOnceWhateverLinksLeadBackToIt) {
    TempTree tree;
    tree.file("a.txt");
    tree.file("sub/b.txt");
    tree.file("sub/deeper/c.txt");
    for (int i = 0; i < 16; ++i) {
        const std::string name = std::string("loop") + static_cast<char>('a' + i);
        // Sixteen links that lead back to the tree's root.
        fs::create_directory_symlink(".", tree.root() / name);
    }
    fs::create_directory_symlink("..", tree.root() / "sub" / "up");
    fs::create_directory_symlink(tree.root() / "sub", tree.root() / "zlink");
    const std::vector<std::string> expected = {"a.txt", "sub\\b.txt", "sub\\deeper\\c.txt"};
    // zlink sorts after sub, so sub is the name reached first and zlink adds nothing.
    EXPECT_EQ(find(tree, "txt"), expected);

    // A link to a folder outside the start is followed like a folder of its own, once.
    TempTree outside;
    outside.file("o.txt");
    fs::create_directory_symlink(outside.root(), tree.root() / "out1");
    fs::create_directory_symlink(outside.root(), tree.root() / "out2");
    const std::vector<std::string> withOutside = {"a.txt", "out1\\o.txt", "sub\\b.txt", "sub\\deeper\\c.txt"};
    // out2 leads to the same real folder as out1, which is reached first, so out2 adds nothing.
    EXPECT_EQ(find(tree, "txt"), withOutside);
}

TEST(FindFiles, MissingFolderLeavesListAsItWas) {
    TempTree tree;
    std::vector<std::string> list = {"kept"};
    // A missing start folder still returns 0.
    EXPECT_EQ(findFilesInFolder(list, (tree.root() / "missing").string(), "", "txt", kFindFilesDepth), 0);
    EXPECT_EQ(list, std::vector<std::string>{"kept"});

    // Appends, never clears.
    tree.file("n.txt");
    findFilesInFolder(list, tree.root().string(), "", "txt", kFindFilesDepth);
    EXPECT_EQ(list, (std::vector<std::string>{"kept", "n.txt"}));
}

TEST(FindFiles, AcceptsBackslashesInTheStartFolder) {
    TempTree tree;
    tree.file("sub/deeper/x.txt");
    // The backslash after the root is taken as a separator, so the search starts in sub.
    std::string start = tree.root().string() + "\\sub";
    std::vector<std::string> list;
    findFilesInFolder(list, start, "", "txt", kFindFilesDepth);
    EXPECT_EQ(list, std::vector<std::string>{"deeper\\x.txt"});
}

TEST(FindFiles, RecursiveSearchStartsAtTheModuleFolder) {
    // The test program is the module here: its folder holds a scratch tree for the duration.
    TempTree tree(getModuleFolder());
    const std::string name = tree.root().filename().string();
    tree.file("arps/a.txt");
    tree.file("arps/s/c.txt");

    std::vector<std::string> list;
    // The subfolder is given with backslashes, and the results are relative to it.
    EXPECT_EQ(findFilesRecursive(list, name + "\\arps", "txt"), 0);
    EXPECT_EQ(list, (std::vector<std::string>{"a.txt", "s\\c.txt"}));

    // An empty subfolder lists the module folder itself.
    const std::string unique = name + "ext";
    tree.file("arps/x." + unique);
    std::ofstream(fs::path(getModuleFolder()) / ("top." + unique)) << "x";
    list.clear();
    findFilesRecursive(list, "", unique);
    // The top-level file is removed right away. The tree itself goes when TempTree is destroyed.
    fs::remove(fs::path(getModuleFolder()) / ("top." + unique));
    EXPECT_EQ(list, (std::vector<std::string>{name + "\\arps\\x." + unique, "top." + unique}));

    list.clear();
    // A missing subfolder yields an empty list.
    findFilesRecursive(list, name + "\\missing", "txt");
    EXPECT_TRUE(list.empty());
}

TEST(EndsWithNoCase, ComparesSuffixWithoutCase) {
    struct Case {
        const char* text;
        const char* suffix;
        bool expected;
    };
    // The cases cover empty suffixes, a suffix longer than the text and a trailing space in the
    // suffix.
    const Case cases[] = {
        {"abc", "", true},       {"c", "abc", false},     {"Song.OGG", "ogg", true}, {"a.wav", "WAV", true},
        {"footxt", "txt", true}, {"a.txt", "txt ", false}, {"", "", true},           {"a.tx", "txt", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(endsWithNoCase(c.text, c.suffix), c.expected) << c.text << " / " << c.suffix;
    }
}

TEST(ModuleFolder, IsTheProgramsFolderWithoutTrailingSeparator) {
    // /proc/self/exe links to the running program on Linux.
    const fs::path program = fs::read_symlink("/proc/self/exe");
    const std::string& folder = getModuleFolder();
    EXPECT_EQ(folder, program.parent_path().string());
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder.back(), '/');

    std::string computed = "unchanged?";
    // computeModuleFolder overwrites its argument with the same path the cache holds.
    computeModuleFolder(computed);
    EXPECT_EQ(computed, folder);
}

TEST(ModuleFolder, FirstUseFromManyThreadsAtOnceGivesOneString) {
    // Each test runs in its own process under CTest, so this is the cache's first use.
    constexpr int kThreads = 8;
    std::atomic<bool> go{false};
    std::vector<const std::string*> seen(kThreads, nullptr);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            while (!go.load()) std::this_thread::yield();
            // Each thread stores the address of the string getModuleFolder returns. One cached
            // string means one address.
            seen[i] = &getModuleFolder();
        });
    }
    go = true;
    for (std::thread& t : threads) t.join();
    for (const std::string* s : seen) {
        EXPECT_EQ(s, seen[0]);
        EXPECT_FALSE(s->empty());
    }
}
