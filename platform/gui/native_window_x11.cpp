// The kit's X11 back-end: the frame's window as a child of the host's parent window, on a display
// connection of its own (opened from DISPLAY), so that the host's connection and toolkit are never
// touched. Events are read in the frame's idle; the window is painted from the frame's back buffer.
//
// X errors: the process has one error handler, which belongs to the host (and which toolkits swap in and
// out all the time), so we never install one. Instead our connection converts every error it receives
// with a procedure of its own (XESetWireToError, set for every error code on our display only) that keeps
// the error with the window and tells Xlib to drop it: errors of our connection never reach the
// process's handler, whatever the order in which the host tears its windows and our editor down, and the
// errors of every other connection go to the handler as before. An error about our window or the host's
// parent (the host destroyed it before closing the editor) stops all drawing, as the DestroyNotify of our
// window does.
//
// Thread: editor.

#include <X11/Xlib.h>
#include <X11/Xlibint.h>  // XESetWireToError, Xlib's per-connection hook for errors
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <poll.h>
// Xlibint.h defines these as macros, which would break the standard library's.
#undef min
#undef max

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "gui/kit_frame.h"
#include "gui/kit_native_window.h"
#include "gui/kit_pixel_image.h"

namespace {

// ---- errors: kept with the window of the connection that received them ----

// What one connection received; written by the conversion procedure inside our own Xlib calls.
struct ConnectionErrors {
    Display* display = nullptr;
    unsigned long window = 0;  // ours
    unsigned long parent = 0;  // the host's
    int lastError = 0;         // since the last takeError
    bool windowGone = false;   // an error named our window or the parent
};

// The connections of the open windows (one per window). The conversion procedure has no user data, so
// it finds its connection here; the lock is only ever held for a lookup.
struct ConnectionList {
    std::mutex mutex;
    std::vector<ConnectionErrors*> connections;
};

ConnectionList& connectionList() {
    static ConnectionList list;
    return list;
}

// Xlib calls this for every error our connection receives, before any error handler: False drops the
// error.
Bool keepError(Display* display, XErrorEvent* error, xError*) {
    ConnectionList& list = connectionList();
    std::lock_guard<std::mutex> lock(list.mutex);
    for (ConnectionErrors* c : list.connections) {
        if (c->display != display) continue;
        c->lastError = error->error_code;
        const bool aboutWindow = error->error_code == BadWindow || error->error_code == BadDrawable ||
                                 error->error_code == BadMatch;
        if (aboutWindow && (error->resourceid == c->window || error->resourceid == c->parent)) c->windowGone = true;
    }
    return False;
}

// Makes every error of the connection ours: set before the first request that can fail.
void keepErrorsOf(Display* display) {
    constexpr int kErrorCodes = 256;  // error codes are one byte; 0 is no error
    for (int code = 1; code < kErrorCodes; ++code) XESetWireToError(display, code, keepError);
}

void listConnection(ConnectionErrors* c) {
    ConnectionList& list = connectionList();
    std::lock_guard<std::mutex> lock(list.mutex);
    list.connections.push_back(c);
}

void unlistConnection(ConnectionErrors* c) {
    ConnectionList& list = connectionList();
    std::lock_guard<std::mutex> lock(list.mutex);
    list.connections.erase(std::remove(list.connections.begin(), list.connections.end(), c), list.connections.end());
}

// Error code of the connection's requests since the last call (after a round trip), 0 when none failed.
int takeError(ConnectionErrors& c) {
    XSync(c.display, False);
    ConnectionList& list = connectionList();
    std::lock_guard<std::mutex> lock(list.mutex);
    const int e = c.lastError;
    c.lastError = 0;
    return e;
}

bool windowGone(ConnectionErrors& c) {
    ConnectionList& list = connectionList();
    std::lock_guard<std::mutex> lock(list.mutex);
    return c.windowGone;
}

// Shift and width of a visual's colour mask, for converting 8-bit channels.
struct Channel {
    int shift = 0;
    int bits = 0;
};

Channel channelOf(unsigned long mask) {
    Channel c;
    if (!mask)
        return c;
    while (!(mask & 1)) {
        mask >>= 1;
        ++c.shift;
    }
    while (mask & 1) {
        mask >>= 1;
        ++c.bits;
    }
    return c;
}

unsigned long placeChannel(uint32_t value8, const Channel& c) {
    if (c.bits <= 0)
        return 0;
    const uint32_t v = c.bits >= 8 ? value8 << (c.bits - 8) : value8 >> (8 - c.bits);
    return static_cast<unsigned long>(v) << c.shift;
}

int32_t buttonsFromState(unsigned int state) {
    int32_t b = 0;
    if (state & Button1Mask)
        b |= kLButton;
    if (state & Button3Mask)
        b |= kRButton;
    if (state & ControlMask)
        b |= kControl;
    return b;
}

class X11NativeWindow : public KitNativeWindow {
public:
    X11NativeWindow(CFrame* owner, Display* d, Window parentWindow, int32_t w, int32_t h)
        : KitNativeWindow(owner), display(d), parent(parentWindow), width(w), height(h) {
        errors.display = d;
        errors.parent = parentWindow;
        keepErrorsOf(d);
        listConnection(&errors);
    }

    ~X11NativeWindow() override {
        // Our window may be gone with the host's parent; whatever fails here stays with our connection,
        // which keeps its errors until it is closed.
        if (window && !windowGone(errors)) XDestroyWindow(display, window);
        if (gc) XFreeGC(display, gc);
        XCloseDisplay(display);
        unlistConnection(&errors);
    }

    bool create() {
        XWindowAttributes parentAttributes;
        if (!XGetWindowAttributes(display, parent, &parentAttributes) || takeError(errors))
            return false;
        visual = parentAttributes.visual;
        depth = parentAttributes.depth;
        // Painting needs a true-colour visual of at least 15 bits.
        if (!visual || visual->c_class != TrueColor || depth < 15)
            return false;
        red = channelOf(visual->red_mask);
        green = channelOf(visual->green_mask);
        blue = channelOf(visual->blue_mask);
        XSetWindowAttributes attributes;
        std::memset(&attributes, 0, sizeof attributes);
        attributes.background_pixel = 0;
        attributes.border_pixel = 0;
        attributes.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                                StructureNotifyMask | FocusChangeMask;
        window = XCreateWindow(display, parent, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height), 0,
                               CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWBorderPixel | CWEventMask,
                               &attributes);
        {
            ConnectionList& list = connectionList();
            std::lock_guard<std::mutex> lock(list.mutex);
            errors.window = window;
        }
        if (!window || takeError(errors)) {
            window = 0;
            return false;
        }
        gc = XCreateGC(display, window, 0, nullptr);
        XMapWindow(display, window);
        if (takeError(errors))
            return false;
        return true;
    }

    void* getHandle() const override { return reinterpret_cast<void*>(static_cast<uintptr_t>(window)); }

    void present(const PixelImage& buffer, const CRect& area) override {
        if (!drawable())
            return;
        const CRect r = area.intersection(CRect(0, 0, std::min(buffer.width, width), std::min(buffer.height, height)));
        if (r.isEmpty())
            return;
        const int32_t w = r.getWidth(), h = r.getHeight();
        char* data = static_cast<char*>(std::malloc(static_cast<size_t>(w) * static_cast<size_t>(h) * 4));
        if (!data)
            return;
        XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, data,
                                     static_cast<unsigned>(w), static_cast<unsigned>(h), 32, 0);
        if (!image) {
            std::free(data);
            return;
        }
        const bool direct = image->bits_per_pixel == 32 && image->byte_order == LSBFirst && red.shift == 16 &&
                            red.bits == 8 && green.shift == 8 && green.bits == 8 && blue.shift == 0 && blue.bits == 8;
        for (int32_t y = 0; y < h; ++y) {
            const uint32_t* src = buffer.pixels.data() + static_cast<size_t>(r.top + y) * static_cast<size_t>(buffer.width) + r.left;
            if (direct) {
                // The back buffer's 0xAARRGGBB words are the visual's pixels (the alpha byte is ignored).
                std::memcpy(image->data + static_cast<size_t>(y) * static_cast<size_t>(image->bytes_per_line), src,
                            static_cast<size_t>(w) * 4);
                continue;
            }
            for (int32_t x = 0; x < w; ++x) {
                const uint32_t p = src[x];
                XPutPixel(image, x, y,
                          placeChannel((p >> 16) & 0xff, red) | placeChannel((p >> 8) & 0xff, green) |
                              placeChannel(p & 0xff, blue));
            }
        }
        XPutImage(display, window, gc, image, 0, 0, r.left, r.top, static_cast<unsigned>(w), static_cast<unsigned>(h));
        XDestroyImage(image);  // frees data
        XFlush(display);
    }

    void pumpEvents() override {
        if (!window)
            return;
        while (drawable() && XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            handle(event);
        }
    }

    bool waitForEvents(int32_t timeoutMs) override {
        if (!drawable())
            return false;
        if (XPending(display) > 0)
            return true;
        pollfd fd{ConnectionNumber(display), POLLIN, 0};
        const int n = poll(&fd, 1, std::max(timeoutMs, 0));
        if (n > 0 && (fd.revents & (POLLERR | POLLHUP)))
            return false;
        return true;
    }

    void setMouseCapture(bool on) override {
        // X grabs the pointer for us while a button is held over the window (the implicit grab of a press),
        // so moves and the release arrive even outside it. Nothing more to do.
    }

    void setKeyboardFocus(bool on) override {
        if (!drawable())
            return;
        takeError(errors);  // errors of earlier requests are not the ones looked at below
        Window current = 0;
        int revert = 0;
        XGetInputFocus(display, &current, &revert);
        if (on) {
            // Remember who had the keyboard (the host's window, normally): it gets it back.
            if (current != window) {
                previousFocus = current;
                previousRevert = revert;
                returnFocus = true;
            }
            XSetInputFocus(display, window, RevertToParent, CurrentTime);
            takeError(errors);  // the window may not be viewable: keys then simply do not come
            return;
        }
        if (!returnFocus)
            return;
        returnFocus = false;
        // Only while we still have it: a musician who clicked into the host meanwhile keeps it there.
        if (current != window)
            return;
        // The window that had it may be gone by now (or never was one): then the host's parent window.
        // Whatever fails stays with our connection.
        if (previousFocus != None) {
            XSetInputFocus(display, previousFocus, previousRevert, CurrentTime);
            if (!takeError(errors))
                return;
        }
        XSetInputFocus(display, parent, RevertToParent, CurrentTime);
        takeError(errors);
    }

private:
    // Our window is there to draw into: neither its DestroyNotify nor an error about it or the parent
    // came.
    bool drawable() {
        if (window && !broken && windowGone(errors)) broken = true;
        return window && !broken;
    }

    void handle(XEvent& event) {
        if (event.xany.window != window)
            return;
        switch (event.type) {
        case Expose: {
            const CRect area(event.xexpose.x, event.xexpose.y, event.xexpose.x + event.xexpose.width,
                             event.xexpose.y + event.xexpose.height);
            present(frame->getBackBuffer(), area);
            break;
        }
        case ButtonPress: {
            const int32_t b = pressedButton(event.xbutton.button);
            if (b)
                frame->dispatchMouseDown(CPoint(event.xbutton.x, event.xbutton.y),
                                         b | (event.xbutton.state & ControlMask ? kControl : 0));
            break;
        }
        case ButtonRelease: {
            const int32_t b = pressedButton(event.xbutton.button);
            if (b)
                frame->dispatchMouseUp(CPoint(event.xbutton.x, event.xbutton.y),
                                       b | (event.xbutton.state & ControlMask ? kControl : 0));
            break;
        }
        case MotionNotify: {
            // Only the latest of a run of moves matters.
            XEvent next;
            while (XCheckTypedWindowEvent(display, window, MotionNotify, &next))
                event = next;
            frame->dispatchMouseMoved(CPoint(event.xmotion.x, event.xmotion.y), buttonsFromState(event.xmotion.state));
            break;
        }
        case KeyPress: {
            KitKey key;
            if (translateKey(event.xkey, key))
                frame->dispatchKeyDown(key);
            break;
        }
        case DestroyNotify:
            // The host destroyed its window (and ours with it) before closing the editor.
            window = 0;
            broken = true;
            break;
        default:
            break;
        }
    }

    // Left and right only: no middle button and no wheel reach the views.
    static int32_t pressedButton(unsigned int button) {
        return button == Button1 ? kLButton : button == Button3 ? kRButton : 0;
    }

    static bool translateKey(XKeyEvent& xkey, KitKey& key) {
        char text[8] = {};
        KeySym sym = NoSymbol;
        const int n = XLookupString(&xkey, text, sizeof text - 1, &sym, nullptr);
        key.modifiers = xkey.state & ControlMask ? kControl : 0;
        switch (sym) {
        case XK_Return:
        case XK_KP_Enter:
            key.virt = kKitKeyReturn;
            return true;
        case XK_BackSpace:
            key.virt = kKitKeyBack;
            return true;
        case XK_Escape:
            key.virt = kKitKeyEscape;
            return true;
        case XK_Left:
        case XK_KP_Left:
            key.virt = kKitKeyLeft;
            return true;
        case XK_Right:
        case XK_KP_Right:
            key.virt = kKitKeyRight;
            return true;
        case XK_Home:
        case XK_KP_Home:
            key.virt = kKitKeyHome;
            return true;
        case XK_End:
        case XK_KP_End:
            key.virt = kKitKeyEnd;
            return true;
        case XK_Delete:
        case XK_KP_Delete:
            key.virt = kKitKeyDelete;
            return true;
        case XK_Tab:
            key.virt = kKitKeyTab;
            return true;
        case XK_Up:
        case XK_KP_Up:
            key.virt = kKitKeyUp;
            return true;
        case XK_Down:
        case XK_KP_Down:
            key.virt = kKitKeyDown;
            return true;
        default:
            break;
        }
        // With the control key a letter comes as a control character: the letter is what counts.
        if (key.modifiers && sym >= XK_a && sym <= XK_z) {
            key.character = static_cast<int32_t>('a' + (sym - XK_a));
            return true;
        }
        if (key.modifiers && sym >= XK_A && sym <= XK_Z) {
            key.character = static_cast<int32_t>('a' + (sym - XK_A));
            return true;
        }
        if (n == 1 && static_cast<unsigned char>(text[0]) >= 32 && static_cast<unsigned char>(text[0]) < 127) {
            key.character = static_cast<unsigned char>(text[0]);
            return true;
        }
        return false;
    }

    Display* display;
    ConnectionErrors errors;
    Window parent;
    Window window = 0;
    Window previousFocus = None;  // may also be PointerRoot
    int previousRevert = RevertToParent;
    bool returnFocus = false;     // the keyboard was taken from previousFocus and not given back yet
    GC gc = nullptr;
    Visual* visual = nullptr;
    int depth = 0;
    Channel red, green, blue;
    int32_t width;
    int32_t height;
    bool broken = false;
};

}  // namespace

KitNativeWindow* kitCreateNativeWindow(CFrame* frame, void* parentWindow, int32_t width, int32_t height) {
    if (!frame || !parentWindow || width <= 0 || height <= 0)
        return nullptr;
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return nullptr;
    auto* window = new X11NativeWindow(frame, display, static_cast<Window>(reinterpret_cast<uintptr_t>(parentWindow)),
                                       width, height);
    if (!window->create()) {
        delete window;
        return nullptr;
    }
    return window;
}
