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

// What the window shows on the screen: its top-left width x height pixels, opaque (black where the window
// cannot be read).
PixelImage grabX11Window(Display* display, unsigned long window, int32_t width, int32_t height);
