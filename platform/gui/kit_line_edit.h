#pragma once
// One line of editable text with a caret and a selection: the keys that edit it and its drawing, shared
// by the text field and the save dialog. The selection runs between the anchor and the caret (none when
// they are equal); Control+A selects the whole line, and what is typed next replaces the selection.
// Internal to the kit. Thread: editor.

#include <cstddef>
#include <string>

#include "gui/kit_types.h"

class CDrawContext;

struct KitEditLine {
    std::string text;
    size_t caret = 0;
    size_t anchor = 0;

    // Sets the text with the caret at its end and nothing selected.
    void reset(const std::string& newText) {
        text = newText;
        caret = anchor = text.size();
    }
    bool hasSelection() const { return caret != anchor; }
};

// Applies an editing key (characters, Backspace, Delete, Left, Right, Home, End, Control+A) to line;
// false for keys that do not edit (Return, Escape, Tab, other control keys, other bytes). The text stays
// within maxLength characters.
bool kitEditLine(KitEditLine& line, const KitKey& key, size_t maxLength);

// Draws line in black on a light field framed in frameColor, the selection on a blue ground, with the
// caret, scrolled so that the caret shows; nothing outside field is touched.
void kitDrawEditLine(CDrawContext* context, const CRect& field, const KitEditLine& line, CFontId font,
                     CColor frameColor);
