/*
 * Runs a vertical value drag inside the control's beginEdit/endEdit gesture. The press stores the
 * anchor and the starting value. Each move recomputes the value from that start through dragValue
 * instead of stepping from the previous move, and the release marks the drag over with kNoDrag.
 * The caller keeps the anchor and start value between calls.
 */
#include "widgets/value_drag.h"

#include "widgets/slider_geometry.h"

int32_t pressValueDrag(CControl& control, CPoint where, int32_t buttons, float resetValue, int32_t& anchorX,
                       int32_t& anchorY, float& dragStartValue) {
    // A press with neither the left nor the right button is passed on, and no gesture begins.
    if ((buttons & (kButtonLeft | kButtonRight)) == 0) return kMouseEventNotHandled;
    control.beginEdit();  // a second button during the drag re-anchors it inside the same gesture
    anchorX = where.x;
    anchorY = where.y;
    dragStartValue = control.getValue();
    // Only the exact combination left + control resets; control with the right button does not.
    if (buttons == kResetClick) {
        control.setValue(resetValue);
        control.bounceValue();
    }
    if (control.getListener() != nullptr) control.getListener()->valueChanged(&control);
    if (control.isDirty()) control.invalid();
    return kMouseEventHandled;
}

int32_t moveValueDrag(CControl& control, CPoint where, int32_t buttons, float gain, float extent, int32_t anchorY,
                      float dragStartValue) {
    // A move with the start still at kNoDrag, meaning no press since the last release, is ignored.
    if ((buttons & (kButtonLeft | kButtonRight)) == 0 || dragStartValue == kNoDrag) return kMouseEventNotHandled;
    control.setValue(dragValue(dragStartValue, anchorY, where.y, gain, extent, buttons));
    control.bounceValue();
    if (control.isDirty() && control.getListener() != nullptr) control.getListener()->valueChanged(&control);
    if (control.isDirty()) control.invalid();
    return kMouseEventHandled;
}

int32_t releaseValueDrag(CControl& control, float& dragStartValue) {
    // Resetting the start makes moves ignored until the next press.
    dragStartValue = kNoDrag;
    control.endEdit();
    return kMouseEventHandled;
}
