/*
 * Implements three controls that paint through CParamDisplay's drawText: a frame, a fill or
 * background bitmap, then text. COptionMenu keeps a vector of entries and one reference to each
 * submenu, which it releases when the entry is removed or the menu is destroyed. It also keeps the
 * current index within the entries and opens its popup through the frame. CTextEdit keeps the
 * committed text apart from the line being edited. Focus calls switch it in and out of editing,
 * Return or losing focus after a change commits and notifies the listener, and Escape restores the
 * text.
 */
#include "gui/kit_controls.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "gui/kit_bitmap.h"
#include "gui/kit_draw_context.h"
#include "gui/kit_frame.h"
#include "gui/kit_line_edit.h"

// ---- CParamDisplay ----

CParamDisplay::CParamDisplay(const CRect& rect, CBitmap* bitmap, int32_t s) : CControl(rect, nullptr, 0, bitmap), style(s) {}

// Each setter compares before storing, so setting an unchanged value does not mark the view for
// redrawing.
void CParamDisplay::setBackColor(CColor c) {
    if (c != backColor) {
        backColor = c;
        setDirty();
    }
}

void CParamDisplay::setFrameColor(CColor c) {
    if (c != frameColor) {
        frameColor = c;
        setDirty();
    }
}

void CParamDisplay::setFontColor(CColor c) {
    if (c != fontColor) {
        fontColor = c;
        setDirty();
    }
}

void CParamDisplay::setFont(CFontId f) {
    if (f != font) {
        font = f;
        setDirty();
    }
}

void CParamDisplay::setHoriAlign(CHoriTxtAlign a) {
    if (a != horiAlign) {
        horiAlign = a;
        setDirty();
    }
}

void CParamDisplay::setTransparency(bool t) {
    if (t != transparent) {
        transparent = t;
        setDirty();
    }
}

void CParamDisplay::setStyle(int32_t s) {
    if (s != style) {
        style = s;
        setDirty();
    }
}

void CParamDisplay::draw(CDrawContext* context) {
    char text[64];
    // The value is printed with two decimals, so 0.5 shows as "0.50"; snprintf cuts anything
    // longer than 63 characters.
    std::snprintf(text, sizeof text, "%.2f", static_cast<double>(value));
    drawText(context, text, background);
}

void CParamDisplay::drawText(CDrawContext* context, const char* text, CBitmap* backgroundBitmap) {
    if (!context || (style & kNoDrawStyle))
        return;
    if (!transparent) {
        if (backgroundBitmap) {
            // The bitmap's top-left corner goes to the display's corner, and only the display's
            // size of it is blended.
            backgroundBitmap->draw(context, size, CPoint(0, 0));
        } else {
            context->setFillColor(backColor);
            context->drawRect(size, kDrawFilled);
        }
    }
    if (!(style & kNoFrame)) {
        context->setFrameColor(frameColor);
        context->drawRect(size, kDrawStroked);
    }
    if (text && *text && !(style & kNoTextStyle)) {
        CRect textRect = size;
        // The text area loses 2 pixels on each side: a display 100 wide gives text 96 wide.
        textRect.inset(2, 0);
        context->setFont(font);
        context->setFontColor(fontColor);
        context->drawString(text, textRect, false, horiAlign);
    }
    setDirty(false);
}

// ---- COptionMenu ----

COptionMenu::COptionMenu(const CRect& rect, CControlListener* l, int32_t t, CBitmap* bitmap, CBitmap* clickBitmap,
                         int32_t s)
    : CParamDisplay(rect, bitmap, s), bgWhenClick(clickBitmap) {
    listener = l;
    tag = t;
    // This reference is balanced by the forget in the destructor.
    if (bgWhenClick)
        bgWhenClick->remember();
}

// Submenus are released through their reference count: a choice being carried out holds one more, so a
// listener that empties the menu cannot pull the chosen submenu away under the kit.
COptionMenu::~COptionMenu() {
    for (Entry& e : entries) {
        if (e.submenu)
            e.submenu->forget();
    }
    entries.clear();
    if (bgWhenClick)
        bgWhenClick->forget();
}

bool COptionMenu::addEntry(const char* text) {
    if (!text)
        return false;
    Entry e;
    e.text = text;
    entries.push_back(std::move(e));
    return true;
}

bool COptionMenu::addEntry(COptionMenu* submenu, const char* text) {
    // No reference is taken here: the entry takes over the caller's reference, which removal or
    // the destructor later gives back.
    if (!submenu || submenu == this) {
        return false;
    }
    Entry e;
    e.text = text ? text : "";
    e.submenu = submenu;
    entries.push_back(std::move(e));
    return true;
}

bool COptionMenu::removeAllEntry() {
    // A popup showing this menu reads its entries live and copes with them vanishing.
    std::vector<Entry> old;
    // Swapping the entries out first leaves this menu already empty before any submenu is
    // released.
    old.swap(entries);
    for (Entry& e : old) {
        if (e.submenu)
            e.submenu->forget();
    }
    current = -1;
    setDirty();
    return true;
}

bool COptionMenu::removeEntry(int32_t index) {
    if (index < 0 || index >= getNbEntries())
        return false;
    COptionMenu* sub = entries[static_cast<size_t>(index)].submenu;
    // The entry is erased before its submenu is released, so no entry ever names a released
    // submenu.
    entries.erase(entries.begin() + index);
    if (sub)
        sub->forget();
    // With three entries and current 2, removing any entry leaves two and moves current to 1.
    // Emptying the menu this way sets current to -1, and a current of -1 stays -1.
    if (current >= getNbEntries())
        current = getNbEntries() - 1;
    setDirty();
    return true;
}

const char* COptionMenu::getEntry(int32_t index) const {
    if (index < 0 || index >= getNbEntries())
        return nullptr;
    return entries[static_cast<size_t>(index)].text.c_str();
}

bool COptionMenu::getEntry(int32_t index, char* buffer, size_t capacity) const {
    if (!buffer || capacity == 0)
        return false;
    const char* text = getEntry(index);
    if (!text) {
        buffer[0] = 0;
        return false;
    }
    // Long texts are cut: with capacity 4, "Hello" becomes "Hel".
    std::strncpy(buffer, text, capacity - 1);
    buffer[capacity - 1] = 0;
    return true;
}

int32_t COptionMenu::getIndex(const char* text) const {
    if (!text)
        return -1;
    for (size_t i = 0; i < entries.size(); ++i) {
        // The comparison runs byte for byte up to text's terminator.
        if (entries[i].text == text)
            return static_cast<int32_t>(i);
    }
    return -1;
}

COptionMenu* COptionMenu::getSubMenuOfEntry(int32_t index) const {
    if (index < 0 || index >= getNbEntries())
        return nullptr;
    return entries[static_cast<size_t>(index)].submenu;
}

COptionMenu* COptionMenu::getSubMenu(int32_t k) const {
    if (k < 0)
        return nullptr;
    for (const Entry& e : entries) {
        // k counts down only at entries that have a submenu, so k = 1 returns the second submenu
        // in entry order.
        if (e.submenu && k-- == 0)
            return e.submenu;
    }
    return nullptr;
}

int32_t COptionMenu::getNbSubMenus() const {
    int32_t n = 0;
    for (const Entry& e : entries)
        n += e.submenu ? 1 : 0;
    return n;
}

bool COptionMenu::setCurrent(int32_t index) {
    if (index < 0 || index >= getNbEntries())
        return false;
    current = index;
    // The value follows the index as a float, so setCurrent(2) leaves value at 2.0.
    value = static_cast<float>(index);
    setDirty();
    return true;
}

bool COptionMenu::checkEntry(int32_t index, bool checked) {
    if (index < 0 || index >= getNbEntries())
        return false;
    entries[static_cast<size_t>(index)].checked = checked;
    return true;
}

bool COptionMenu::checkEntryAlone(int32_t index) {
    if (index < 0 || index >= getNbEntries())
        return false;
    for (size_t i = 0; i < entries.size(); ++i)
        entries[i].checked = static_cast<int32_t>(i) == index;
    return true;
}

bool COptionMenu::isCheckEntry(int32_t index) const {
    if (index < 0 || index >= getNbEntries())
        return false;
    return entries[static_cast<size_t>(index)].checked;
}

bool COptionMenu::isTicked(int32_t index) const {
    if (index < 0 || index >= getNbEntries())
        return false;
    // A tick rule, when set, overrides the style entirely.
    if (tickRule)
        return tickRule(index);
    // kMultipleCheckStyle (1025) contains kCheckStyle's 1024 bit, so it must be tested first. A
    // style of 1024 alone fails this test and reaches the next.
    if ((style & kMultipleCheckStyle) == kMultipleCheckStyle)
        return isCheckEntry(index);
    if ((style & kCheckStyle) == kCheckStyle)
        return current == index;
    return false;
}

int32_t COptionMenu::getTickedEntry() const {
    for (int32_t i = 0; i < getNbEntries(); ++i) {
        if (isTicked(i))
            return i;
    }
    // No entry is ticked at this point. A menu with a rule or a check style answers -1, while a
    // menu of style 0 answers its current entry, for example 2.
    return tickRule || (style & kCheckStyle) == kCheckStyle ? -1 : current;
}

void COptionMenu::setValue(float v) {
    value = v;
    if (std::isfinite(v)) {
        // The value is rounded half up to the nearest entry: 1.6 gives 2, 2.5 gives 3, -0.4 gives
        // 0. A value out of range or not finite is stored but leaves current as it was.
        const double r = std::floor(static_cast<double>(v) + 0.5);
        if (r >= 0 && r < getNbEntries())
            current = static_cast<int32_t>(r);
    }
    setDirty();
}

void COptionMenu::draw(CDrawContext* context) {
    // With no current entry the text is null, so the display shows no text.
    const char* text = current >= 0 ? getEntry(current) : nullptr;
    drawText(context, text, background);
}

int32_t COptionMenu::onMouseDown(CPoint, int32_t buttons) {
    if (buttons & (kLButton | kRButton))
        popup();
    // The press is claimed whatever the buttons, so it is not passed on.
    return kMouseEventHandled;
}

bool COptionMenu::popup() {
    CFrame* frame = getFrame();
    if (!frame || entries.empty())
        return false;
    // The frame receives the menu's rectangle converted to frame coordinates.
    return frame->openPopup(this, localToFrame(size));
}

// ---- CTextEdit ----

CTextEdit::CTextEdit(const CRect& rect, CControlListener* l, int32_t t, const char* initial, CBitmap* bitmap,
                     int32_t s)
    : CParamDisplay(rect, bitmap, s) {
    listener = l;
    tag = t;
    setText(initial);
}

void CTextEdit::setText(const char* newText) {
    std::string s = newText ? newText : "";
    // Texts longer than kMaxLength are cut to its 1023 bytes.
    if (s.size() > kMaxLength)
        s.resize(kMaxLength);
    text = s;
    if (editing) {
        edit.reset(text);
    }
    setDirty();
}

void CTextEdit::getText(char* buffer, size_t capacity) const {
    if (!buffer || capacity == 0)
        return;
    // At most capacity - 1 bytes are copied, so a capacity of 1 yields an empty string.
    const size_t n = text.size() < capacity - 1 ? text.size() : capacity - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

void CTextEdit::draw(CDrawContext* context) {
    if (!editing) {
        drawText(context, text.c_str(), background);
        return;
    }
    // Editing: the text left-aligned on a light ground with the selection and a caret.
    kitDrawEditLine(context, size, edit, font, frameColor);
    // After the editing paint, the view is no longer dirty.
    setDirty(false);
}

int32_t CTextEdit::onMouseDown(CPoint where, int32_t buttons) {
    if (!(buttons & (kLButton | kRButton)))
        return kMouseEventNotHandled;
    if (CFrame* frame = getFrame()) {
        // A press on a field that already has the focus leaves the focus as it is.
        if (frame->getFocusView() != this)
            frame->setFocusView(this);
    }
    return kMouseEventHandled;
}

void CTextEdit::takeFocus() {
    editing = true;
    // Every edit starts from the committed text.
    edit.reset(text);
    setDirty();
}

void CTextEdit::looseFocus() {
    if (!editing)
        return;
    // Leaving the field after a change commits it.
    editing = false;
    setDirty();
    // The listener hears only of a real change; leaving an unchanged field is silent.
    if (edit.text != text) {
        text = edit.text;
        if (listener)
            listener->valueChanged(this);
    }
}

// Any typing is thrown away and the committed text stays.
void CTextEdit::abandonFocus() {
    editing = false;
    edit.reset(text);
    setDirty();
}

bool CTextEdit::onKeyDown(const KitKey& key) {
    if (!editing)
        return false;
    switch (key.virt) {
    case kKitKeyReturn: {
        // Return commits (whether or not the text changed: the user confirmed it) and leaves the field.
        editing = false;
        text = edit.text;
        setDirty();
        // The extra reference keeps the field alive while focus is given up and the listener runs,
        // in case either releases its last other reference.
        remember();
        if (CFrame* frame = getFrame()) {
            // Editing is already off and the text committed, so a looseFocus reached from here
            // returns at once and the listener runs only once, below.
            if (frame->getFocusView() == this)
                frame->setFocusView(nullptr);
        }
        if (listener)
            listener->valueChanged(this);
        forget();
        return true;
    }
    case kKitKeyEscape: {
        // The edit is reset and editing cleared before the focus goes, so a looseFocus reached
        // from setFocusView commits nothing.
        edit.reset(text);
        editing = false;
        setDirty();
        if (CFrame* frame = getFrame())
            frame->setFocusView(nullptr);
        return true;
    }
    // Tab is left unhandled, for whoever handles it next.
    case kKitKeyTab:
        return false;
    default:
        // A key the edit line does not use is still claimed when it carries a character, so typed
        // text never leaks to other handlers. Keys without one pass on.
        if (!kitEditLine(edit, key, kMaxLength))
            return key.character != 0;
        break;
    }
    setDirty();
    return true;
}
