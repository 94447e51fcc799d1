/*
 * Tests the message box path and two OS helpers on Linux. showMessageBox must pass caption and
 * text to an installed hook, append a line to the file named by TAVRO_MESSAGE_LOG, and return 1
 * without waiting for a user. The hook and the variable are set only around the calls and removed
 * afterwards.
 */
#include "util/message_box.h"

#include "os/os.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

TEST(MessageBox, ReachesTheHookAndTheLogWithoutBlocking) {
    std::vector<std::pair<std::string, std::string>> seen;
    // osSetMessageHook returns the hook it replaces, so the test can put it back.
    const OsMessageHook previous =
        osSetMessageHook([&](const std::string& caption, const std::string& text) { seen.emplace_back(caption, text); });

    char logName[] = "/tmp/tavro_messages_XXXXXX";
    // mkstemp creates a unique empty file. Only its name is needed, so the descriptor is closed at
    // once.
    const int fd = mkstemp(logName);
    ASSERT_GE(fd, 0);
    close(fd);
    setenv("TAVRO_MESSAGE_LOG", logName, 1);

    EXPECT_EQ(showMessageBox("Missing: cycles\\Saw.wav", kMessageBoxCaption), 1);
    EXPECT_EQ(showMessageBox("Can not open file for saving", kMessageBoxCaption), 1);

    unsetenv("TAVRO_MESSAGE_LOG");
    osSetMessageHook(previous);

    const std::vector<std::pair<std::string, std::string>> expected = {
        {"Kutrem Tavro", "Missing: cycles\\Saw.wav"}, {"Kutrem Tavro", "Can not open file for saving"}};
    EXPECT_EQ(seen, expected);

    std::ifstream log(logName);
    std::stringstream content;
    content << log.rdbuf();
    std::remove(logName);
    // Each message becomes one line: the caption, a colon and a space, then the text.
    EXPECT_EQ(content.str(), "Kutrem Tavro: Missing: cycles\\Saw.wav\nKutrem Tavro: Can not open file for saving\n");

    // The hook is gone again: nothing more is recorded.
    showMessageBox("after", kMessageBoxCaption);
    EXPECT_EQ(seen.size(), expected.size());
}

TEST(OsLayer, NativePathUsesTheSystemSeparator) {
    // Backslashes become forward slashes, and an empty path stays empty.
    EXPECT_EQ(osNativePath("a\\b/c"), "a/b/c");
    EXPECT_EQ(osNativePath(""), "");
}

TEST(OsLayer, SaveDialogOnLinuxIsCancelled) {
    std::string path = "untouched";
    // A cancelled dialog returns false and leaves the path unchanged.
    EXPECT_FALSE(osSaveFileDialog("Save", "fxp", "", path));
    EXPECT_EQ(path, "untouched");
}
