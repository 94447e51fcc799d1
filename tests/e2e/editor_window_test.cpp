// The editor window as a host opens it: through the module's binary interface, inside a parent window of
// the test's own on a virtual X server, read back with XGetImage and clicked with XTest.

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "editor/gui_editor.h"
#include "gui/kit.h"
#include "gui/kit_popup.h"
#include "gui/kit_testing.h"
#include "gui/png_artifact.h"
#include "gui/x11_test_server.h"
#include "host/plugin_host.h"
#include "plugin/kutrem_tavro.h"
#include "skin/pixel_image.h"
#include "test_budget.h"
#include "widgets/knob_buttons.h"
#include "widgets/menus.h"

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
    bool findKnob(int32_t& tag, CRect& where) const { return find<KAnimKnob>(tag, where) != nullptr; }
    // The first visible control of a kind, at least minWidth wide, with its tag and window rectangle.
    template <class Kind>
    Kind* find(int32_t& tag, CRect& where, int32_t minWidth = 0) const {
        for (CControl* control : editor->getControls()) {
            auto* found = dynamic_cast<Kind*>(control);
            if (!found || !found->getFrame() || found->getViewSize().getWidth() < minWidth) continue;
            tag = found->getTag();
            where = found->localToFrame(found->getViewSize());
            return found;
        }
        return nullptr;
    }
    CFrame* frame() const { return editor->getFrame(); }
};

CPoint centre(const CRect& r) { return CPoint(r.left + r.getWidth() / 2, r.top + r.getHeight() / 2); }

// The host's record of edit calls as gestures: each the time asked for (audioMasterGetTime with the
// position and tempo), a begin, the automated values of the same parameter, an end, every call on the
// editor's thread. Empty with a message in fault when the record breaks that shape anywhere.
struct Gesture {
    int32_t index;
    int32_t automations;
};
std::vector<Gesture> gesturesOf(const std::vector<PluginHost::EditCall>& calls, std::thread::id editorThread,
                                std::string& fault) {
    std::vector<Gesture> gestures;
    bool open = false;
    bool timeAsked = false;
    for (size_t i = 0; i < calls.size() && fault.empty(); ++i) {
        const PluginHost::EditCall& call = calls[i];
        const std::string at = "call " + std::to_string(i) + " (opcode " + std::to_string(call.opcode) + ", index " +
                               std::to_string(call.index) + "): ";
        if (call.thread != editorThread) {
            fault = at + "not on the editor's thread";
        } else if (call.opcode == audioMasterGetTime) {
            if (open || timeAsked) fault = at + "the time asked for inside a gesture";
            if (call.mask != (kVstPpqPosValid | kVstTempoValid)) fault = at + "not the position and tempo asked for";
            timeAsked = true;
        } else if (call.opcode == audioMasterBeginEdit) {
            if (open) fault = at + "a begin inside a gesture";
            if (!timeAsked) fault = at + "a begin without the time asked for just before";
            gestures.push_back({call.index, 0});
            open = true;
            timeAsked = false;
        } else if (!open) {
            fault = at + "outside a gesture";
        } else if (call.index != gestures.back().index) {
            fault = at + "inside the gesture of parameter " + std::to_string(gestures.back().index);
        } else if (call.opcode == audioMasterEndEdit) {
            open = false;
        } else {
            ++gestures.back().automations;
        }
    }
    if (fault.empty() && (open || timeAsked)) fault = "the last gesture never ended";
    if (!fault.empty()) gestures.clear();
    return gestures;
}

// A host's GUI thread, other than the test's: runs one job at a time while the caller waits.
class GuiThread {
public:
    GuiThread() : worker([this] { serve(); }) {}
    ~GuiThread() {
        {
            std::lock_guard<std::mutex> hold(lock);
            stopping = true;
        }
        wake.notify_all();
        worker.join();
    }
    void run(std::function<void()> work) {
        std::unique_lock<std::mutex> hold(lock);
        job = std::move(work);
        wake.notify_all();
        wake.wait(hold, [this] { return !job; });
    }
    std::thread::id id() const { return worker.get_id(); }

private:
    void serve() {
        std::unique_lock<std::mutex> hold(lock);
        for (;;) {
            wake.wait(hold, [this] { return stopping || job; });
            if (!job) return;
            hold.unlock();
            job();
            hold.lock();
            job = nullptr;
            wake.notify_all();
        }
    }
    std::mutex lock;
    std::condition_variable wake;
    std::function<void()> job;
    bool stopping = false;
    std::thread worker;  // last: starts once the rest is made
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
        if (gui && host) editorCall(effEditClose);  // a test that stopped early leaves its window to its thread
        gui.reset();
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
    // The editor's calls (open, idle, close), on the GUI thread when the test has one.
    VstIntPtr editorCall(VstInt32 opcode, void* ptr = nullptr) {
        if (!gui) return host->dispatch(opcode, 0, 0, ptr);
        VstIntPtr result = 0;
        gui->run([&] { result = host->dispatch(opcode, 0, 0, ptr); });
        return result;
    }
    void idleFor(int rounds) {
        for (int i = 0; i < rounds; ++i) {
            editorCall(effEditIdle);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    PixelImage grab(Window window) { return grabX11Window(display, window, 1021, 715); }
    void press(CPoint at, unsigned int button = 1) {
        XTestFakeMotionEvent(display, -1, at.x, at.y, CurrentTime);
        XTestFakeButtonEvent(display, button, True, CurrentTime);
        XSync(display, False);
        idleFor(2);
    }
    void moveTo(CPoint at) {
        XTestFakeMotionEvent(display, -1, at.x, at.y, CurrentTime);
        XSync(display, False);
        idleFor(2);
    }
    void release(unsigned int button = 1) {
        XTestFakeButtonEvent(display, button, False, CurrentTime);
        XSync(display, False);
        idleFor(2);
    }
    void click(CPoint at) {
        press(at);
        release();
    }

    Display* display = nullptr;
    Window parent = 0;
    std::unique_ptr<PluginHost> host;
    std::unique_ptr<GuiThread> gui;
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

// Hosts write automation in touch and latch mode only between begin and end: every gesture on a
// parameter's control reaches the host as begin, its automated values, end, also when the gesture is
// cut short. Before each begin the editor asks for the time on its own thread (a host that loads that
// thread's tempo map only then needs it for the begin). The editor runs on a GUI thread of the host's, not
// the test's; the reference editor, driven off screen the same way, says where each control is.
TEST_F(EditorWindow, EveryGestureOnAParameterIsBracketedByBeginAndEnd) {
    gui = std::make_unique<GuiThread>();
    ASSERT_NE(editorCall(effEditOpen, reinterpret_cast<void*>(parent)), 0);
    idleFor(5);
    ReferenceEditor reference;
    host->clearEditCalls();
    host->recordTimeRequests(true);
    std::vector<int32_t> expected;

    // A knob dragged upwards, a second button pressed on the way, released outside the window.
    int32_t knob = -1;
    CRect knobRect;
    ASSERT_TRUE(reference.findKnob(knob, knobRect));
    const CPoint k = centre(knobRect);
    press(k);
    moveTo(CPoint(k.x, k.y - 10));
    press(CPoint(k.x, k.y - 10), 3);
    moveTo(CPoint(k.x, k.y - 30));
    moveTo(CPoint(1060, 760));
    release(1);
    release(3);
    expected.push_back(knob);

    // A click on a toggle.
    int32_t toggle = -1;
    CRect toggleRect;
    ASSERT_NE(reference.find<MegaToggle>(toggle, toggleRect), nullptr);
    click(centre(toggleRect));
    kitClick(reference.frame(), centre(toggleRect));
    expected.push_back(toggle);

    // A choice in a compact menu's popup: an entry that selects a value, not a submenu.
    int32_t menu = -1;
    CRect menuRect;
    TinyMenu* tiny = reference.find<TinyMenu>(menu, menuRect, 30);
    ASSERT_NE(tiny, nullptr);
    const CPoint opener(menuRect.left + 4, menuRect.top + menuRect.getHeight() / 2);  // clear of the step arrows
    kitClick(reference.frame(), opener);
    KitPopup* popup = reference.frame()->getPopup();
    ASSERT_NE(popup, nullptr);
    CRect entry;
    for (int32_t i = 0; i < tiny->treeMenu->getNbEntries() && entry.isEmpty(); ++i)
        if (!tiny->treeMenu->getSubMenuOfEntry(i)) entry = popup->getEntryRect(tiny->treeMenu, i);
    ASSERT_FALSE(entry.isEmpty());
    click(opener);
    click(centre(entry));
    kitClick(reference.frame(), centre(entry));
    expected.push_back(menu);

    // A drag the host cuts short by closing the editor; the button comes up after the window is gone.
    ASSERT_TRUE(reference.findKnob(knob, knobRect));
    press(centre(knobRect));
    moveTo(CPoint(centre(knobRect).x, centre(knobRect).y - 20));
    editorCall(effEditClose);
    release(1);
    expected.push_back(knob);
    host->recordTimeRequests(false);

    std::string fault;
    ASSERT_NE(gui->id(), std::this_thread::get_id());
    const std::vector<Gesture> gestures = gesturesOf(host->editCalls(), gui->id(), fault);
    ASSERT_TRUE(fault.empty()) << fault;
    ASSERT_EQ(gestures.size(), expected.size());
    for (size_t i = 0; i < gestures.size(); ++i) {
        EXPECT_EQ(gestures[i].index, expected[i]) << "gesture " << i;
        EXPECT_GE(gestures[i].automations, 1) << "gesture " << i;
    }
    EXPECT_GE(gestures[0].automations, 3) << "the drag's moves are automated inside its gesture";
}
