// X11 back-end (placeholder until the real one lands): no window, the frame runs off screen.
#include "gui/kit_native_window.h"

KitNativeWindow* kitCreateNativeWindow(CFrame*, void*, int32_t, int32_t) { return nullptr; }
