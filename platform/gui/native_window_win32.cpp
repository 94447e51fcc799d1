// Placeholder Windows back-end: no native window yet, the frame runs off screen. The Windows back-end
// replaces this file (a Win32 child window and the system's dialogs).
#include "gui/kit_native_window.h"

KitNativeWindow* kitCreateNativeWindow(CFrame*, void*, int32_t, int32_t) { return nullptr; }
