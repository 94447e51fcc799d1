#pragma once
// The control factory's decisions: which kind of control a parameter gets, read from its record and the
// rectangle the view tree gave it. guiEditor::createControl builds the control these functions name.
//
// Thread: editor.

#include <cstdint>

#include "gui/kit_types.h"

class ParameterRecord;

enum class ControlKind : int32_t {
    None,         // no control (default size -1 x -1)
    Toggle,       // MegaToggle: a 0..1 switch without value names
    Tab,          // MegaTab
    Permutation,  // PermutationControl
    Menu,         // TinyMenu
    Knob,         // KAnimKnob: a square rectangle
    Slider,       // MegaSlider: any other rectangle
};

ControlKind chooseControlKind(const ParameterRecord& record, const CRect& rect);

// The film strip (0..3, "knob0".."knob3") for a knob of this width.
int32_t knobStripClass(int32_t width);

// The normalized position of plain zero, clamped to 0..1: where a bar starts and what control+click
// resets to.
float controlOrigin(const ParameterRecord& record);

// n! as a 32-bit product (the permutation control's maximum is n! - 1); n is at most 12.
int32_t factorial(int32_t n);
