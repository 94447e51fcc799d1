#pragma once
// One line of editable text with a caret: the keys that edit it and its drawing, shared by the text
// field and the save dialog. Internal to the kit. Thread: editor.

#include <cstddef>
#include <string>

#include "gui/kit_types.h"

class CDrawContext;

// Applies an editing key (characters, Backspace, Delete, Left, Right, Home, End) to line; false for keys
// that do not edit (Return, Escape, Tab, other bytes). line stays within maxLength characters.
bool kitEditLine(std::string& line, size_t& caret, const KitKey& key, size_t maxLength);

// Draws line in black on a light field framed in frameColor, with the caret, scrolled so that the caret
// shows; nothing outside field is touched.
void kitDrawEditLine(CDrawContext* context, const CRect& field, const std::string& line, size_t caret, CFontId font,
                     CColor frameColor);
