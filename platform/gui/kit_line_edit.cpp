/*
 * Edits and draws a KitEditLine: kitEditLine turns one key into a change of text, caret and
 * anchor, and kitDrawEditLine paints the result, scrolled sideways so that the caret shows. Both
 * clamp caret and anchor to the text length before using them, so positions left over from a
 * longer text do no harm.
 */
#include "gui/kit_line_edit.h"

#include <algorithm>

#include "gui/kit_draw_context.h"

namespace {

const CColor kFieldColor(240, 240, 240, 255);
const CColor kSelectionColor(160, 190, 240, 255);

// Removes the selected text; the caret stays where it began.
void eraseSelection(KitEditLine& line) {
    const size_t from = std::min(line.caret, line.anchor);
    const size_t to = std::max(line.caret, line.anchor);
    line.text.erase(from, to - from);
    line.caret = line.anchor = from;
}

}  // namespace

bool kitEditLine(KitEditLine& line, const KitKey& key, size_t maxLength) {
    // Clamped first because the text may have been replaced without moving caret or anchor; the
    // erase and insert calls below need positions within the text.
    line.caret = std::min(line.caret, line.text.size());
    line.anchor = std::min(line.anchor, line.text.size());
    if (key.modifiers & kControl) {
        // Only Control+A is handled; any other key with Control is refused, leaving the line as it
        // was apart from the clamping above.
        if (key.virt != kKitKeyNone || (key.character != 'a' && key.character != 'A'))
            return false;
        line.anchor = 0;
        line.caret = line.text.size();
        return true;
    }
    // Taken before the switch, so Left with anchor 1 and caret 4 puts the caret at 1 rather than
    // stepping it to 3.
    const bool selected = line.hasSelection();
    const size_t from = std::min(line.caret, line.anchor);
    const size_t to = std::max(line.caret, line.anchor);
    switch (key.virt) {
    case kKitKeyBack:
        // Backspace with caret 3 in "abcd" erases 'c', leaving "abd" with caret 2.
        if (selected)
            eraseSelection(line);
        else if (line.caret > 0)
            line.text.erase(--line.caret, 1);
        break;
    case kKitKeyDelete:
        if (selected)
            eraseSelection(line);
        else if (line.caret < line.text.size())
            line.text.erase(line.caret, 1);
        break;
    case kKitKeyLeft:
        line.caret = selected ? from : (line.caret > 0 ? line.caret - 1 : 0);
        break;
    case kKitKeyRight:
        line.caret = selected ? to : std::min(line.text.size(), line.caret + 1);
        break;
    case kKitKeyHome:
        line.caret = 0;
        break;
    case kKitKeyEnd:
        line.caret = line.text.size();
        break;
    case kKitKeyNone:
        // Only printable ASCII (32 to 126) is typed; the check comes before the selection is
        // erased, so a refused byte leaves the selection in place.
        if (key.character < 32 || key.character >= 127)
            return false;
        if (selected)
            eraseSelection(line);
        // At maxLength the character is dropped but the key still counts as used; a selection it
        // was to replace is already gone.
        if (line.text.size() < maxLength)
            line.text.insert(line.caret++, 1, static_cast<char>(key.character));
        break;
    default:
        return false;
    }
    // Every handled key collapses the selection onto the caret, so the movement keys never extend
    // it; only Control+A makes one.
    line.anchor = line.caret;
    return true;
}

void kitDrawEditLine(CDrawContext* context, const CRect& field, const KitEditLine& line, CFontId font,
                     CColor frameColor) {
    context->setFillColor(kFieldColor);
    context->setFrameColor(frameColor);
    context->drawRect(field, kDrawFilledAndStroked);
    context->setFont(font);
    const size_t caret = std::min(line.caret, line.text.size());
    const size_t anchor = std::min(line.anchor, line.text.size());
    // Leaves 4 pixels of padding on each side. When the caret lies further right than this, shift
    // slides the text left so that the caret lands at the right edge: width 100 gives inner 92,
    // and caretX 120 gives shift 28.
    const int32_t inner = field.getWidth() - 8;
    const int32_t caretX = context->getStringWidth(line.text.substr(0, caret).c_str());
    const int32_t shift = caretX > inner ? caretX - inner : 0;
    const CRect savedClip = context->getClipRect();
    CRect textArea = field;
    textArea.inset(2, 1);
    // Drawing is clipped to the field inset by 2 and 1 pixels, within whatever clip was already
    // set; the old clip is restored at the end.
    context->setClipRect(savedClip.intersection(textArea));
    const int32_t left = field.left + 4 - shift;
    const int32_t h = context->getFontHeight();
    // Selection band, text and caret all share this one font-height row, centered vertically in
    // the field.
    const int32_t y0 = field.top + (field.getHeight() - h) / 2;
    // The selection band is filled before the text so the characters stay on top of it.
    if (caret != anchor) {
        const int32_t x0 = left + context->getStringWidth(line.text.substr(0, std::min(caret, anchor)).c_str());
        const int32_t x1 = left + context->getStringWidth(line.text.substr(0, std::max(caret, anchor)).c_str());
        context->setFillColor(kSelectionColor);
        context->drawRect(CRect(x0, y0, x1, y0 + h), kDrawFilled);
    }
    context->setFontColor(kBlackCColor);
    // The text rectangle runs on past the field (clipped) so that a long line stays left-aligned.
    context->drawString(line.text.c_str(), CRect(left, field.top, left + caretX + 16384, field.bottom), false,
                        kLeftText);
    const int32_t x = left + caretX;
    context->setFrameColor(kBlackCColor);
    context->drawLine(CPoint(x, y0), CPoint(x, y0 + h - 1));
    context->setClipRect(savedClip);
}
