// The editor's dialogs in a real X11 window (a virtual X server): they are overlays inside the window that
// never hold up the host's idle call. A click on SAVE shows the save dialog and idle returns at once; the
// answer, given later through the kit's injected input, goes on with the save (overwrite question, write,
// rescan, reselection). Pictures of the dialogs over the editor go to the artifacts.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "editor/gui_editor.h"
#include "gui/kit.h"
#include "gui/kit_testing.h"
#include "gui/png_artifact.h"
#include "gui/x11_test_server.h"
#include "plugin/kutrem_tavro.h"
#include "widgets/knob_buttons.h"
#include "widgets/menus.h"
#include "working_folder.h"

namespace fs = std::filesystem;

namespace {

VstIntPtr VSTCALLBACK quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

class EditorDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        kitSetOffscreenOnly(false);
        kitResetDialogs();
        const std::string reason = VirtualServer::ensure();
        if (!reason.empty()) GTEST_SKIP() << "X11 tests skipped: " << reason;
        const HostWindow window = openHostWindow(1021, 715);
        display = window.display;
        parent = window.window;
        ASSERT_NE(display, nullptr);
        // A preset tree of one bank and one category holding one preset.
        root = fs::temp_directory_path() / ("tavro-dialogs-" + std::to_string(::getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "Bank" / "Pads");
        plugin = std::make_unique<kutrem_tavro>(quietHost);
        editor = static_cast<guiEditor*>(plugin->getEditor());
        editor->getPresetBrowser().setRootFolder(root.string());
        std::vector<uint8_t> chunk;
        plugin->copyPresetChunk(chunk);
        std::ofstream(root / "Bank" / "Pads" / "Warm.tvp", std::ios::binary)
            .write(reinterpret_cast<const char*>(chunk.data()), static_cast<std::streamsize>(chunk.size()));
        plugin->setProgramName64("Glass");
    }
    void TearDown() override {
        if (editor && editor->getFrame()) editor->close();
        plugin.reset();
        closeHostWindow(display, parent);
        if (!root.empty()) fs::remove_all(root);
    }
    CFrame* frame() const { return editor->getFrame(); }
    CPoint centreOf(CView* view) const {
        const CRect r = view->localToFrame(view->getViewSize());
        return CPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // What our window shows on the screen.
    PixelImage screen() {
        return grabX11Window(display, reinterpret_cast<uintptr_t>(frame()->getNativeHandle()), 1021, 715);
    }
    // Presses SAVE. A dialog loop that waited for the user inside the click would keep the click from
    // returning: then, after a while, Escape (sent as the window system would) ends that loop.
    void clickSave() {
        MegaKick* save = editor->getSaveButton();
        ASSERT_NE(save, nullptr);
        std::atomic<bool> returned{false};
        std::thread watchdog([&returned] {
            for (int i = 0; i < 300 && !returned.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (returned.load()) return;
            Display* d = XOpenDisplay(nullptr);
            const KeyCode escape = XKeysymToKeycode(d, XK_Escape);
            XTestFakeKeyEvent(d, escape, True, 0);
            XTestFakeKeyEvent(d, escape, False, 0);
            XCloseDisplay(d);
        });
        kitClick(frame(), centreOf(save));
        returned.store(true);
        watchdog.join();
    }

    Display* display = nullptr;
    Window parent = 0;
    fs::path root;
    std::unique_ptr<kutrem_tavro> plugin;
    guiEditor* editor = nullptr;
};

TEST_F(EditorDialogs, SaveShowsItsDialogWithoutHoldingUpIdleAndTheLaterAnswerSaves) {
    ASSERT_TRUE(editor->open(reinterpret_cast<void*>(parent)));
    ASSERT_NE(frame()->getNativeWindow(), nullptr);
    for (int i = 0; i < 3; ++i) editor->idle();

    clickSave();
    ASSERT_NE(frame()->getModalOverlay(), nullptr) << "no dialog shows after the click";
    editor->idle();  // returns: the dialog waits for its answer without a loop of its own
    ASSERT_NE(frame()->getModalOverlay(), nullptr);
    writePngArtifact(frame()->getBackBuffer(), "editor/save_dialog.png");
    writePngArtifact(screen(), "editor/save_dialog_x11.png");
    EXPECT_FALSE(fs::exists(root / "Bank" / "Pads" / "Glass.tvp"));

    // The user confirms the proposed name: the file is written, the tree rescanned, the entry selected.
    kitType(frame(), "", true);
    editor->idle();
    EXPECT_EQ(frame()->getModalOverlay(), nullptr);
    EXPECT_TRUE(fs::exists(root / "Bank" / "Pads" / "Glass.tvp"));
    SpecialOptionMenu* programs = editor->getProgramMenu();
    ASSERT_NE(programs, nullptr);
    ASSERT_GE(programs->getCurrent(), 0);
    EXPECT_STREQ(programs->getEntry(programs->getCurrent()), "Glass");
    EXPECT_EQ(editor->getProgramCaption(), "");

    // Saving again over the same file: the dialog, then the overwrite question, each answered later.
    const auto written = fs::last_write_time(root / "Bank" / "Pads" / "Glass.tvp");
    fs::last_write_time(root / "Bank" / "Pads" / "Glass.tvp", written - std::chrono::hours(1));
    clickSave();
    editor->idle();
    kitType(frame(), "", true);
    editor->idle();
    KitOverlay* question = frame()->getModalOverlay();
    ASSERT_NE(question, nullptr) << "no overwrite question";
    writePngArtifact(frame()->getBackBuffer(), "editor/overwrite_question.png");
    writePngArtifact(screen(), "editor/overwrite_question_x11.png");
    EXPECT_LT(fs::last_write_time(root / "Bank" / "Pads" / "Glass.tvp"), written);
    kitType(frame(), "y");
    editor->idle();
    EXPECT_EQ(frame()->getModalOverlay(), nullptr);
    EXPECT_GE(fs::last_write_time(root / "Bank" / "Pads" / "Glass.tvp"), written);
}

TEST_F(EditorDialogs, AnsweringNoToTheOverwriteQuestionChangesNothing) {
    ASSERT_TRUE(editor->open(reinterpret_cast<void*>(parent)));
    editor->idle();
    plugin->setProgramName64("Warm");
    const auto before = fs::file_size(root / "Bank" / "Pads" / "Warm.tvp");
    clickSave();
    kitType(frame(), "", true);
    editor->idle();
    ASSERT_NE(frame()->getModalOverlay(), nullptr) << "no overwrite question";
    kitType(frame(), "n");
    editor->idle();
    EXPECT_EQ(frame()->getModalOverlay(), nullptr);
    char name[kutrem_tavro::kProgramNameSize + 1] = {};
    plugin->getProgramName64(name);
    EXPECT_STREQ(name, "Warm");
    EXPECT_EQ(fs::file_size(root / "Bank" / "Pads" / "Warm.tvp"), before);
    // Closing the window while a dialog shows drops the dialog unanswered.
    clickSave();
    ASSERT_NE(frame()->getModalOverlay(), nullptr);
    editor->close();
    EXPECT_FALSE(fs::exists(root / "Bank" / "Pads" / "Glass.tvp"));
}

TEST_F(EditorDialogs, APlainTypedNameSavesIntoTheSelectedCategoryNotTheHostsWorkingFolder) {
    // The host's working folder is a folder of its own, which must stay empty.
    const WorkingFolderGuard work(root / "host");
    fs::create_directories(root / "Bank" / "Bass");  // the first category; the test selects Pads
    ASSERT_TRUE(editor->open(reinterpret_cast<void*>(parent)));
    editor->idle();
    COptionMenu* categories = editor->getPresetBrowser().categoryMenu;
    ASSERT_NE(categories, nullptr);
    KitKey selectAll = KitKey::fromChar('a');
    selectAll.modifiers = kControl;

    // Names that name no file keep the panel open with a message; Escape then closes it.
    for (const char* refused : {"..", ".", ""}) {
        clickSave();
        editor->idle();
        frame()->dispatchKeyDown(selectAll);
        frame()->dispatchKeyDown(KitKey::fromVirtual(kKitKeyBack));
        kitType(frame(), refused, true);
        editor->idle();
        auto* panel = dynamic_cast<KitSaveOverlay*>(frame()->getModalOverlay());
        ASSERT_NE(panel, nullptr) << "\"" << refused << "\" closed the panel";
        EXPECT_NE(panel->getMessage(), "") << refused;
        if (std::string(refused) == "..") {
            writePngArtifact(frame()->getBackBuffer(), "editor/save_panel_refused.png");
            writePngArtifact(screen(), "editor/save_panel_refused_x11.png");
        }
        frame()->dispatchKeyDown(KitKey::fromVirtual(kKitKeyEscape));
        editor->idle();
        EXPECT_EQ(frame()->getModalOverlay(), nullptr) << refused;
    }

    struct Case {
        const char* what;
        bool selectAllFirst;
        const char* typed;
        fs::path file;
        const char* entry;
    } cases[] = {
        {"typing replaces the proposed name", false, "Ardour Test One", root / "Bank" / "Pads" / "Ardour Test One.tvp",
         "Ardour Test One"},
        {"Control+A, then a name", true, "Ardour Test Two", root / "Bank" / "Pads" / "Ardour Test Two.tvp",
         "Ardour Test Two"},
        {"a name with a folder", false, "../Bass/Low", root / "Bank" / "Bass" / "Low.tvp", "Low"},
    };
    for (const Case& c : cases) {
        // The musician picks the category Pads, then saves.
        kitClick(frame(), centreOf(categories));
        ASSERT_TRUE(frame()->choosePopupEntry(categories, 1)) << c.what;
        editor->idle();
        clickSave();
        editor->idle();
        auto* panel = dynamic_cast<KitSaveOverlay*>(frame()->getModalOverlay());
        ASSERT_NE(panel, nullptr) << c.what;
        if (c.selectAllFirst) frame()->dispatchKeyDown(selectAll);
        kitType(frame(), c.typed, true);
        editor->idle();
        EXPECT_EQ(frame()->getModalOverlay(), nullptr) << c.what;
        EXPECT_TRUE(fs::exists(c.file)) << c.what;
        SpecialOptionMenu* programs = editor->getProgramMenu();
        ASSERT_GE(programs->getCurrent(), 0) << c.what;
        EXPECT_STREQ(programs->getEntry(programs->getCurrent()), c.entry) << c.what;
        EXPECT_EQ(editor->getProgramCaption(), "") << c.what;
    }
    EXPECT_EQ(work.listing(), std::vector<std::string>{});
}

}  // namespace
