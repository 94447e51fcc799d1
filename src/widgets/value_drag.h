#pragma once
// The vertical value drag shared by the sliders and the film-strip knobs: a left or right press
// anchors the drag (control + left first resets to the control's reset value), begins the control's
// gesture and notifies the listener; moves set start + gain x (anchorY - y) / clamp(extent, 100, 800),
// 7 times finer with the right button; the release ends the drag and the gesture.
//
// Thread: editor.

#include <cstdint>

#include "gui/kit.h"


int32_t pressValueDrag(CControl& control, CPoint where, int32_t buttons, float resetValue, int32_t& anchorX,
                       int32_t& anchorY, float& dragStartValue);
int32_t moveValueDrag(CControl& control, CPoint where, int32_t buttons, float gain, float extent, int32_t anchorY,
                      float dragStartValue);
int32_t releaseValueDrag(CControl& control, float& dragStartValue);
