#include "gui/kit_line_edit.h"

#include <algorithm>

#include "gui/kit_draw_context.h"

bool kitEditLine(std::string& line, size_t& caret, const KitKey& key, size_t maxLength) {
    caret = std::min(caret, line.size());
    switch (key.virt) {
    case kKitKeyBack:
        if (caret > 0)
            line.erase(--caret, 1);
        return true;
    case kKitKeyDelete:
        if (caret < line.size())
            line.erase(caret, 1);
        return true;
    case kKitKeyLeft:
        caret = caret > 0 ? caret - 1 : 0;
        return true;
    case kKitKeyRight:
        caret = std::min(line.size(), caret + 1);
        return true;
    case kKitKeyHome:
        caret = 0;
        return true;
    case kKitKeyEnd:
        caret = line.size();
        return true;
    case kKitKeyNone:
        if (key.character >= 32 && key.character < 127) {
            if (line.size() < maxLength)
                line.insert(caret++, 1, static_cast<char>(key.character));
            return true;
        }
        return false;
    default:
        return false;
    }
}

void kitDrawEditLine(CDrawContext* context, const CRect& field, const std::string& line, size_t caret, CFontId font,
                     CColor frameColor) {
    context->setFillColor(CColor(240, 240, 240, 255));
    context->setFrameColor(frameColor);
    context->drawRect(field, kDrawFilledAndStroked);
    context->setFont(font);
    const int32_t inner = field.getWidth() - 8;
    const int32_t caretX = context->getStringWidth(line.substr(0, std::min(caret, line.size())).c_str());
    const int32_t shift = caretX > inner ? caretX - inner : 0;
    const CRect savedClip = context->getClipRect();
    CRect textArea = field;
    textArea.inset(2, 1);
    context->setClipRect(savedClip.intersection(textArea));
    context->setFontColor(kBlackCColor);
    // The text rectangle runs on past the field (clipped) so that a long line stays left-aligned.
    const int32_t left = field.left + 4 - shift;
    context->drawString(line.c_str(), CRect(left, field.top, left + caretX + 16384, field.bottom), false, kLeftText);
    const int32_t x = left + caretX;
    const int32_t h = context->getFontHeight();
    const int32_t y0 = field.top + (field.getHeight() - h) / 2;
    context->setFrameColor(kBlackCColor);
    context->drawLine(CPoint(x, y0), CPoint(x, y0 + h - 1));
    context->setClipRect(savedClip);
}
