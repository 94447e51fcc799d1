// The editor window as a host opens it: through the module's binary interface, inside a parent window of
// the test's own on a virtual X server, read back with XGetImage and clicked with XTest.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "editor/gui_editor.h"
#include "gui/kit.h"
#include "gui/kit_testing.h"
#include "gui/png_artifact.h"
#include "gui/x11_test_server.h"
#include "host/plugin_host.h"
#include "plugin/kutrem_tavro.h"
#include "skin/pixel_image.h"
#include "test_budget.h"
#include "widgets/knob_buttons.h"

namespace {

VstIntPtr VSTCALLBACK referenceHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

// The same editor drawn off screen in this process: the picture the window must show, and where its
// controls lie.
struct ReferenceEditor {
    std::unique_ptr<kutrem_tavro> plugin;
    guiEditor* editor = nullptr;

    ReferenceEditor() {
        kitSetOffscreenOnly(true);
        plugin = std::make_unique<kutrem_tavro>(referenceHost);
        editor = static_cast<guiEditor*>(plugin->getEditor());
        editor->open(reinterpret_cast<void*>(1));
        editor->idle();
        editor->idle();
        kitSetOffscreenOnly(false);
    }
    ~ReferenceEditor() {
        editor->close();
        kitSetOffscreenOnly(false);
    }
    const PixelImage& picture() const { return editor->getFrame()->getBackBuffer(); }
    // A visible film-strip knob and its rectangle in window coordinates.
    bool findKnob(int32_t& tag, CRect& where) const {
        for (CControl* control : editor->getControls()) {
            auto* knob = dynamic_cast<KAnimKnob*>(control);
            if (!knob || !knob->getFrame()) continue;
            tag = knob->getTag();
            where = knob->localToFrame(knob->getViewSize());
            return true;
        }
        return false;
    }
};

class EditorWindow : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string reason = VirtualServer::ensure();
        if (!reason.empty()) GTEST_SKIP() << "X11 tests skipped: " << reason;
        const HostWindow window = openHostWindow(1021, 715);
        display = window.display;
        parent = window.window;
        ASSERT_NE(display, nullptr);
        std::string error;
        host = PluginHost::load(TAVRO_MODULE_PATH, error);
        ASSERT_NE(host, nullptr) << error;
        host->start(44100.0f, 512);
    }
    void TearDown() override {
        host.reset();
        closeHostWindow(display, parent);
    }
    // The plug-in's child windows of the parent.
    int childCount(Window* first = nullptr) {
        Window root = 0, up = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        XQueryTree(display, parent, &root, &up, &children, &count);
        if (first && count) *first = children[0];
        if (children) XFree(children);
        return static_cast<int>(count);
    }
    void idleFor(int rounds) {
        for (int i = 0; i < rounds; ++i) {
            host->dispatch(effEditIdle);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    PixelImage grab(Window window) { return grabX11Window(display, window, 1021, 715); }

    Display* display = nullptr;
    Window parent = 0;
    std::unique_ptr<PluginHost> host;
};

}  // namespace

TEST_F(EditorWindow, AHostOpensDrawsClicksAndClosesTheEditor) {
    ASSERT_EQ(host->effect()->flags & effFlagsHasEditor, effFlagsHasEditor);
    ERect* rect = nullptr;
    ASSERT_NE(host->dispatch(effEditGetRect, 0, 0, &rect), 0);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 1021);
    EXPECT_EQ(rect->bottom - rect->top, 715);

    ASSERT_NE(host->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent)), 0);
    idleFor(20);
    Window child = 0;
    ASSERT_EQ(childCount(&child), 1);
    XSync(display, False);
    const PixelImage shown = grab(child);
    writePngArtifact(shown, "editor/x11_window.png");

    const ReferenceEditor reference;
    const PixelImage& expected = reference.picture();
    size_t differing = 0;
    size_t lit = 0;
    for (size_t i = 0; i < shown.pixels.size(); ++i) {
        if ((shown.pixels[i] & 0xFFFFFFu) != 0) ++lit;
        if ((shown.pixels[i] & 0xFFFFFFu) != (expected.pixels[i] & 0xFFFFFFu)) ++differing;
    }
    EXPECT_GT(lit, shown.pixels.size() / 2) << "the window is blank";
    EXPECT_EQ(differing, 0u) << "pixels differing from the off-screen picture";

    // A drag upwards on a knob automates its parameter.
    int32_t tag = -1;
    CRect knob;
    ASSERT_TRUE(reference.findKnob(tag, knob));
    const int x = knob.left + knob.getWidth() / 2;
    const int y = knob.top + knob.getHeight() / 2;
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XSync(display, False);
    idleFor(3);
    for (int step = 1; step <= 4; ++step) {
        XTestFakeMotionEvent(display, -1, x, y - 10 * step, CurrentTime);
        XSync(display, False);
        idleFor(2);
    }
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    idleFor(5);
    bool automated = false;
    for (const PluginHost::AutomationCall& call : host->automationCalls())
        if (call.index == tag) automated = true;
    EXPECT_TRUE(automated) << "no automation of parameter " << tag;

    host->dispatch(effEditClose);
    XSync(display, False);
    EXPECT_EQ(childCount(), 0);
}

TEST_F(EditorWindow, OpenFailsWithoutARealWindow) {
    // A parent id that names no window.
    EXPECT_EQ(host->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(0x7ffffff0u))), 0);
    host->dispatch(effEditClose);
    // No display to connect to.
    const std::string server = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    unsetenv("DISPLAY");
    EXPECT_EQ(host->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent)), 0);
    host->dispatch(effEditClose);
    setenv("DISPLAY", server.c_str(), 1);
    XSync(display, False);
    EXPECT_EQ(childCount(), 0);
    // A real window still opens afterwards.
    ASSERT_NE(host->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(parent)), 0);
    idleFor(2);
    EXPECT_EQ(childCount(), 1);
    host->dispatch(effEditClose);
}

// The host destroys its window under the open editor and closes the editor afterwards, with Xlib's
// default error handler installed (which ends the process on any error it is given). The destruction
// happens while the server holds our last drawing unprocessed, so that its error reaches our connection
// only as the editor closes: the error must stay with our connection.
TEST_F(EditorWindow, AHostThatDestroysItsWindowFirstNeverSeesOurErrors) {
    XSetErrorHandler(nullptr);
    Display* grabber = XOpenDisplay(nullptr);
    ASSERT_NE(grabber, nullptr);
    // The master volume: its knob shows on every page.
    VstInt32 volume = -1;
    for (VstInt32 i = 0; i < host->effect()->numParams && volume < 0; ++i)
        if (host->getString(effGetParamName, i) == "MasterV") volume = i;
    ASSERT_GE(volume, 0);
    const int rounds = kSanitizedTestBuild ? 5 : 20;
    for (int round = 0; round < rounds; ++round) {
        Window window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 1021, 715, 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
        ASSERT_NE(host->dispatch(effEditOpen, 0, 0, reinterpret_cast<void*>(window)), 0) << "round " << round;
        idleFor(2);
        // The server serves only the grabbing connection: our next drawing waits in its queue.
        XGrabServer(grabber);
        XSync(grabber, False);
        host->setParameter(volume, round % 2 ? 0.25f : 0.75f);
        host->dispatch(effEditIdle);
        XDestroyWindow(grabber, window);
        XSync(grabber, False);
        host->dispatch(effEditIdle);
        // The server goes on a moment after the close has started.
        std::thread release([grabber] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            XUngrabServer(grabber);
            XSync(grabber, False);
        });
        host->dispatch(effEditClose);
        release.join();
    }
    XCloseDisplay(grabber);
    XSync(display, False);
}
