// The kit's X11 back-end under a virtual X server: the test starts its own Xvfb (or uses DISPLAY when
// Xvfb is missing), makes a parent window as a host would, and opens frames inside it.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "gui/kit_test_support.h"
#include "gui/x11_test_server.h"
#include "gui/kit_testing.h"
#include "gui/png_artifact.h"
#include "gui/kit_pixel_image.h"
#include "gui/kit_popup.h"

namespace {

// Pumps the frame until done() or about two seconds passed.
bool pumpUntil(CFrame& frame, const std::function<bool()>& done) {
    for (int i = 0; i < 200; ++i) {
        frame.idle();
        if (done())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

// A window holding one text field (the value field of an editor, say) and what its listener heard.
struct FieldWindow {
    explicit FieldWindow(void* parent) : frame(CRect(0, 0, 200, 60), parent, nullptr) {
        field = new CTextEdit(CRect(10, 10, 150, 26), &listener, 4, "");
        frame.addView(field);
    }
    EventLog log;
    RecordingListener listener{&log};
    CFrame frame;
    CTextEdit* field = nullptr;
};

// A window holding one option menu, its entries left to the test.
struct MenuWindow {
    explicit MenuWindow(void* parent) : frame(CRect(0, 0, 200, 120), parent, nullptr) {
        menu = new COptionMenu(CRect(10, 10, 110, 24), &listener, 3, nullptr, nullptr, kCheckStyle);
        frame.addView(menu);
    }
    EventLog log;
    RecordingListener listener{&log};
    CFrame frame;
    COptionMenu* menu = nullptr;
};

class X11Kit : public ::testing::Test {
protected:
    void SetUp() override {
        gLiveTestViews = 0;
        kitSetOffscreenOnly(false);
        const std::string reason = VirtualServer::ensure();
        if (!reason.empty())
            GTEST_SKIP() << "X11 tests skipped: " << reason;
        const HostWindow window = openHostWindow(360, 240);
        host = window.display;
        parent = window.window;
        ASSERT_NE(host, nullptr) << "cannot connect to the X server";
    }
    void TearDown() override {
        closeHostWindow(host, parent);
        EXPECT_EQ(gLiveTestViews, 0);
    }
    void* parentHandle() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(parent)); }
    unsigned int childCount() {
        Window root = 0, parentOfParent = 0, *children = nullptr;
        unsigned int n = 0;
        XSync(host, False);
        XQueryTree(host, parent, &root, &parentOfParent, &children, &n);
        if (children)
            XFree(children);
        return n;
    }
    void click(int x, int y, unsigned int button = 1) {
        XTestFakeMotionEvent(host, -1, x, y, 0);
        XTestFakeButtonEvent(host, button, True, 0);
        XTestFakeButtonEvent(host, button, False, 0);
        XFlush(host);
    }
    void key(KeySym sym) {
        const KeyCode code = XKeysymToKeycode(host, sym);
        XTestFakeKeyEvent(host, code, True, 0);
        XTestFakeKeyEvent(host, code, False, 0);
        XFlush(host);
    }

    // A window of the host's own besides the editor's parent (its main window, say), holding the
    // keyboard as the host's click into it would give it; it reports the keys it gets.
    Window hostHoldsTheKeyboard() {
        const Window main = XCreateSimpleWindow(host, DefaultRootWindow(host), 500, 0, 100, 100, 0, 0, 0);
        XSelectInput(host, main, KeyPressMask);
        XMapWindow(host, main);
        XSync(host, False);
        giveKeyboardTo(main);
        return main;
    }
    void giveKeyboardTo(Window window) {
        XSetInputFocus(host, window, RevertToPointerRoot, CurrentTime);
        XSync(host, False);
    }
    Window keyboardOwner() {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(host, &focus, &revert);
        return focus;
    }
    static Window windowOf(const CFrame& frame) {
        return static_cast<Window>(reinterpret_cast<uintptr_t>(frame.getNativeHandle()));
    }
    bool keysReached(Window window) {
        XSync(host, False);
        XEvent event;
        bool any = false;
        while (XCheckWindowEvent(host, window, KeyPressMask, &event)) any = true;
        return any;
    }
    void controlKey(KeySym sym) {
        const KeyCode control = XKeysymToKeycode(host, XK_Control_L);
        XTestFakeKeyEvent(host, control, True, 0);
        key(sym);
        XTestFakeKeyEvent(host, control, False, 0);
        XFlush(host);
    }
    static CPoint centre(const CRect& r) { return CPoint(r.left + r.getWidth() / 2, r.top + r.getHeight() / 2); }

    Display* host = nullptr;
    Window parent = 0;
};

TEST_F(X11Kit, WindowShowsTheOffscreenPictureAndAClickReachesTheViewUnderIt) {
    EventLog log;
    auto* frame = new CFrame(CRect(0, 0, 320, 200), parentHandle(), nullptr);
    ASSERT_NE(frame->getNativeWindow(), nullptr);
    EXPECT_EQ(childCount(), 1u);
    auto* page = new ProbeContainer(CRect(20, 20, 300, 180));
    page->setBackgroundColor(CColor(30, 60, 90, 255));
    frame->addView(page);
    auto* left = new ProbeView(CRect(10, 10, 60, 60), "left", &log);
    left->color = CColor(200, 40, 40, 255);
    auto* right = new ProbeView(CRect(100, 10, 150, 60), "right", &log);
    right->color = CColor(40, 200, 40, 128);  // blended over the page
    page->addView(left);
    page->addView(right);
    auto* display = new CParamDisplay(CRect(10, 80, 200, 95));
    display->setValue(0.25f);
    page->addView(display);
    auto* halo = new ProbeBitmap(frame, 40, 40);
    std::vector<uint32_t> pixels(1600);
    for (int i = 0; i < 1600; ++i)
        pixels[static_cast<size_t>(i)] = (static_cast<uint32_t>(i % 40) * 6u << 24) | 0x00ffff00u;
    halo->uploadPixels(pixels.data(), pixels.size());
    auto* haloHolder = new ProbeContainer(CRect(220, 20, 260, 60));
    haloHolder->setBackground(halo);
    halo->forget();
    page->addView(haloHolder);

    frame->idle();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    frame->idle();  // the expose of the mapped window is served here
    XSync(host, False);
    const Window child = static_cast<Window>(reinterpret_cast<uintptr_t>(frame->getNativeHandle()));
    XImage* shot = XGetImage(host, child, 0, 0, 320, 200, AllPlanes, ZPixmap);
    ASSERT_NE(shot, nullptr);
    const PixelImage& expected = frame->getBackBuffer();
    PixelImage seen(320, 200);
    int differing = 0;
    for (int y = 0; y < 200; ++y) {
        for (int x = 0; x < 320; ++x) {
            const uint32_t got = static_cast<uint32_t>(XGetPixel(shot, x, y)) & 0xffffffu;
            seen.pixels[static_cast<size_t>(y) * 320 + static_cast<size_t>(x)] = 0xff000000u | got;
            differing += got != (pixelAt(expected, x, y) & 0xffffffu);
        }
    }
    XDestroyImage(shot);
    writePngArtifact(seen, "gui/x11_window.png");
    writePngArtifact(expected, "gui/x11_offscreen.png");
    EXPECT_EQ(differing, 0);
    EXPECT_EQ(pixelAt(expected, 35, 35), CColor(200, 40, 40, 255).toPixel());

    // A synthetic click at the left view's centre (window 55, 55 = page 35, 35).
    // The pointer's arrival shows as a move with no button first.
    click(55, 55);
    EXPECT_TRUE(pumpUntil(*frame, [&] { return log.events.size() >= 3; }));
    EXPECT_EQ(log.joined(), "left:move(35,35,0) left:down(35,35,2) left:up(35,35,2)");
    // The right button too, with the view's own coordinates.
    log.events.clear();
    click(145, 50, 3);
    EXPECT_TRUE(pumpUntil(*frame, [&] { return log.events.size() >= 3; }));
    EXPECT_EQ(log.joined(), "right:move(125,30,0) right:down(125,30,8) right:up(125,30,8)");

    delete frame;
    EXPECT_EQ(childCount(), 0u);  // closing leaves no window behind
}

TEST_F(X11Kit, TextFieldTakesItsKeysFromTheWindowSystem) {
    FieldWindow window(parentHandle());
    CFrame& frame = window.frame;
    CTextEdit* field = window.field;
    RecordingListener& listener = window.listener;
    ASSERT_NE(frame.getNativeWindow(), nullptr);
    for (int i = 0; i < 5; ++i) {
        frame.idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    click(20, 15);
    ASSERT_TRUE(pumpUntil(frame, [&] { return field->isEditing(); }));
    for (KeySym sym : {XK_4, XK_2, XK_period, XK_5})
        key(sym);
    key(XK_Return);
    ASSERT_TRUE(pumpUntil(frame, [&] { return listener.calls > 0; }));
    EXPECT_EQ(field->getText(), "42.5");
    // Control+A selects it all: the next key replaces it.
    click(20, 15);
    ASSERT_TRUE(pumpUntil(frame, [&] { return field->isEditing(); }));
    const KeyCode control = XKeysymToKeycode(host, XK_Control_L);
    XTestFakeKeyEvent(host, control, True, 0);
    key(XK_a);
    XTestFakeKeyEvent(host, control, False, 0);
    key(XK_9);
    key(XK_Return);
    ASSERT_TRUE(pumpUntil(frame, [&] { return listener.calls > 1; }));
    EXPECT_EQ(field->getText(), "9");
}

TEST_F(X11Kit, AnOpenPopupTakesTheWindowSystemsKeys) {
    MenuWindow window(parentHandle());
    CFrame& frame = window.frame;
    COptionMenu* menu = window.menu;
    RecordingListener& listener = window.listener;
    ASSERT_NE(frame.getNativeWindow(), nullptr);
    for (const char* text : {"one", "two", "three"}) menu->addEntry(text);
    menu->setCurrent(0);
    for (int i = 0; i < 5; ++i) {
        frame.idle();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The host has the keyboard.
    XSetInputFocus(host, parent, RevertToParent, CurrentTime);
    XSync(host, False);
    click(20, 15);
    ASSERT_TRUE(pumpUntil(frame, [&] { return frame.isPopupOpen(); }));
    // The pointer leaves the window: the keys still come to the popup, not to whoever had them before.
    XTestFakeMotionEvent(host, -1, 300, 230, 0);
    key(XK_Down);
    key(XK_Down);
    key(XK_Return);
    ASSERT_TRUE(pumpUntil(frame, [&] { return listener.calls > 0; }));
    EXPECT_FALSE(frame.isPopupOpen());
    EXPECT_EQ(menu->getCurrent(), 2);
}

// The musician clicks into the host while the save panel shows, then back into the panel's field: the
// keys typed then fill the field, not the host's shortcuts; once the panel is answered the host has the
// keyboard again.
TEST_F(X11Kit, AClickIntoTheSavePanelsFieldTakesTheKeyboardBackFromTheHost) {
    CFrame frame(CRect(0, 0, 360, 240), parentHandle(), nullptr);
    ASSERT_NE(frame.getNativeWindow(), nullptr);
    const Window main = hostHoldsTheKeyboard();
    frame.idle();
    KitSaveDialogRequest request;
    // The panel answers only for a folder that exists.
    request.proposedPath = std::filesystem::temp_directory_path().string() + "/Init";
    bool answered = false;
    std::string chosen;
    kitSaveFileDialog(&frame, request, [&](bool ok, const std::string& path) {
        answered = ok;
        chosen = path;
    });
    KitOverlay* panel = frame.getModalOverlay();
    ASSERT_NE(panel, nullptr);
    ASSERT_FALSE(panel->getTextArea().isEmpty());
    ASSERT_TRUE(pumpUntil(frame, [&] { return keyboardOwner() == windowOf(frame); }));
    giveKeyboardTo(main);
    click(centre(panel->getTextArea()).x, centre(panel->getTextArea()).y);
    ASSERT_TRUE(pumpUntil(frame, [&] { return keyboardOwner() == windowOf(frame); }))
        << "the click left the keyboard with the host";
    controlKey(XK_a);
    for (KeySym sym : {XK_x, XK_y})
        key(sym);
    key(XK_Return);
    ASSERT_TRUE(pumpUntil(frame, [&] { return answered; }));
    EXPECT_GE(chosen.size(), 2u);
    EXPECT_EQ(chosen.substr(chosen.size() - std::min<size_t>(chosen.size(), 2)), "xy");
    EXPECT_EQ(keyboardOwner(), main);
    EXPECT_FALSE(keysReached(main)) << "typed keys reached the host";
    XDestroyWindow(host, main);
}

// A click back into the field being edited after the host took the keyboard takes it again; the end of
// the edit gives it back, to the host's parent window when the window that had it is gone meanwhile.
TEST_F(X11Kit, AClickBackIntoTheFieldBeingEditedTakesTheKeyboardAgain) {
    FieldWindow window(parentHandle());
    CFrame& frame = window.frame;
    CTextEdit* field = window.field;
    ASSERT_NE(frame.getNativeWindow(), nullptr);
    const Window main = hostHoldsTheKeyboard();
    frame.idle();
    click(20, 15);
    ASSERT_TRUE(pumpUntil(frame, [&] { return field->isEditing() && keyboardOwner() == windowOf(frame); }));
    giveKeyboardTo(main);
    click(20, 15);
    ASSERT_TRUE(pumpUntil(frame, [&] { return keyboardOwner() == windowOf(frame); }))
        << "the click left the keyboard with the host";
    key(XK_7);
    key(XK_Return);
    ASSERT_TRUE(pumpUntil(frame, [&] { return window.listener.calls > 0; }));
    EXPECT_EQ(field->getText(), "7");
    EXPECT_EQ(keyboardOwner(), main);
    EXPECT_FALSE(keysReached(main));

    click(20, 15);
    ASSERT_TRUE(pumpUntil(frame, [&] { return field->isEditing() && keyboardOwner() == windowOf(frame); }));
    XDestroyWindow(host, main);
    XSync(host, False);
    key(XK_Return);
    ASSERT_TRUE(pumpUntil(frame, [&] { return !field->isEditing(); }));
    EXPECT_EQ(keyboardOwner(), parent);
}

// The same for an open popup: a click on it takes the keyboard back for its arrows and Return.
TEST_F(X11Kit, AClickOnAnOpenPopupTakesTheKeyboardAgain) {
    MenuWindow window(parentHandle());
    CFrame& frame = window.frame;
    COptionMenu* menu = window.menu;
    ASSERT_NE(frame.getNativeWindow(), nullptr);
    auto* more = new COptionMenu(CRect(), nullptr, 0);
    more->addEntry("deeper");
    menu->addEntry(more, "more");
    for (const char* text : {"one", "two"}) menu->addEntry(text);
    menu->setCurrent(2);
    const Window main = hostHoldsTheKeyboard();
    frame.idle();
    click(20, 15);
    ASSERT_TRUE(pumpUntil(frame, [&] { return frame.isPopupOpen() && keyboardOwner() == windowOf(frame); }));
    giveKeyboardTo(main);
    // On the entry that opens the submenu: the popup stays open.
    const CPoint entry = centre(frame.getPopup()->getEntryRect(menu, 0));
    click(entry.x, entry.y);
    ASSERT_TRUE(pumpUntil(frame, [&] { return keyboardOwner() == windowOf(frame); }))
        << "the click left the keyboard with the host";
    ASSERT_TRUE(frame.isPopupOpen());
    key(XK_Down);
    key(XK_Return);
    ASSERT_TRUE(pumpUntil(frame, [&] { return window.listener.calls > 0; }));
    EXPECT_EQ(menu->getCurrent(), 1);
    EXPECT_EQ(keyboardOwner(), main);
    EXPECT_FALSE(keysReached(main));
    XDestroyWindow(host, main);
}

TEST_F(X11Kit, DialogsAreOverlaysThatTheWindowSystemsKeysAnswerAtALaterIdle) {
    CFrame frame(CRect(0, 0, 360, 240), parentHandle(), nullptr);
    ASSERT_NE(frame.getNativeWindow(), nullptr);
    frame.idle();
    // Both calls return at once; the message waits its turn behind the question.
    int32_t answers = 0;
    bool yes = false;
    kitAskYesNo(&frame, "File Exists, Do you want to overwrite?", "Kutrem Tavro", [&](bool y) {
        ++answers;
        yes = y;
    });
    kitMessageBox(&frame, "Saved.", "Kutrem Tavro");
    EXPECT_EQ(answers, 0);
    KitOverlay* question = frame.getModalOverlay();
    ASSERT_NE(question, nullptr);
    // The keys come from the window system (the dialog took the keyboard) and are read by the idles.
    key(XK_y);
    EXPECT_TRUE(pumpUntil(frame, [&] { return answers > 0; }));
    EXPECT_TRUE(yes);
    KitOverlay* message = frame.getModalOverlay();
    EXPECT_NE(message, nullptr);
    EXPECT_NE(message, question);
    key(XK_Return);
    EXPECT_TRUE(pumpUntil(frame, [&] { return frame.getModalOverlay() == nullptr; }));
    EXPECT_EQ(answers, 1);
}

TEST_F(X11Kit, OpenCloseAndReopenLeaveNothingBehind) {
    for (int round = 0; round < 20; ++round) {
        auto* frame = new CFrame(CRect(0, 0, 300, 200), parentHandle(), nullptr);
        ASSERT_NE(frame->getNativeWindow(), nullptr);
        auto* view = new ProbeView(CRect(5, 5, 50, 50), "v");
        frame->addView(view);
        frame->idle();
        delete frame;
        ASSERT_EQ(childCount(), 0u);
    }
}

TEST_F(X11Kit, AHostThatDestroysItsWindowBeforeClosingTheEditorBreaksNothing) {
    auto* frame = new CFrame(CRect(0, 0, 300, 200), parentHandle(), nullptr);
    ASSERT_NE(frame->getNativeWindow(), nullptr);
    frame->addView(new ProbeView(CRect(5, 5, 50, 50), "v"));
    frame->idle();
    XDestroyWindow(host, parent);
    XSync(host, False);
    parent = XCreateSimpleWindow(host, DefaultRootWindow(host), 0, 0, 10, 10, 0, 0, 0);  // for TearDown
    frame->setDirty();
    frame->idle();  // paints into a window that is gone: the error stays with our connection
    EXPECT_FALSE(frame->getNativeWindow()->waitForEvents(0));  // the window is known to be gone
    delete frame;
}

TEST_F(X11Kit, AParentThatIsNoWindowGivesAnOffscreenFrame) {
    CFrame frame(CRect(0, 0, 100, 100), reinterpret_cast<void*>(static_cast<uintptr_t>(0x7ffffff0u)), nullptr);
    EXPECT_EQ(frame.getNativeWindow(), nullptr);
    frame.idle();
}

}  // namespace
