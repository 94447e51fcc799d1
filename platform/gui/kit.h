#pragma once
// Our view kit: include this for every class the editor and its widgets use.
//   kit_types.h         CPoint, CRect, CColor, button bits, keys
//   kit_pixel_image.h   PixelImage, the pixel buffer every picture is drawn into
//   kit_view.h          CView, CControl, CControlListener, CViewContainer
//   kit_frame.h         CFrame
//   kit_bitmap.h        CBitmap
//   kit_draw_context.h  CDrawContext
//   kit_controls.h      CParamDisplay, COptionMenu, CTextEdit
//   kit_dialogs.h       save dialog, message box, Yes/No question
//   kit_native_window.h the back-end interface of a native window
//   kit_testing.h       off-screen driving for tests

#include "gui/kit_bitmap.h"
#include "gui/kit_controls.h"
#include "gui/kit_dialogs.h"
#include "gui/kit_draw_context.h"
#include "gui/kit_frame.h"
#include "gui/kit_pixel_image.h"
#include "gui/kit_types.h"
#include "gui/kit_view.h"
