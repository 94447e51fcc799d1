#pragma once
// One virtual X server for a test program: Xvfb started on a display number it picks itself (or the
// DISPLAY already set when Xvfb is missing), stopped when the program ends.

#include <cstdint>
#include <string>

#include "gui/kit_pixel_image.h"

typedef struct _XDisplay Display;

class VirtualServer {
public:
    // Makes sure a display is usable and DISPLAY names it; returns an empty text then, else the reason
    // why not (the caller skips its test with it).
    static std::string ensure();

private:
    static VirtualServer& instance();
    bool tried = false;
    std::string reason;
    int pid = -1;
};

// A host's window for a test, once VirtualServer::ensure() succeeded: a connection of its own and a mapped
// top-level window at the screen's corner, so that screen and window points agree. No display when no
// connection could be made.
struct HostWindow {
    Display* display = nullptr;
    unsigned long window = 0;
};
HostWindow openHostWindow(int32_t width, int32_t height);
// Destroys the window and closes the connection; nothing without a display.
void closeHostWindow(Display* display, unsigned long window);

// What the window shows on the screen: its top-left width x height pixels, opaque (black where the window
// cannot be read).
PixelImage grabX11Window(Display* display, unsigned long window, int32_t width, int32_t height);
