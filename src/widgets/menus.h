#pragma once
// The compact menu of a stepped parameter (TinyMenu with its popup tree TreeMenu) and the program menu
// that can show a caption (SpecialOptionMenu).
//
// Thread: editor; TinyMenu::setValue also runs on the thread of the host's parameter calls (it only
// stores the value, the ticked value and the dirty mark). SpecialOptionMenu::setCaption replaces a
// string: callers on other threads hand the caption to the editor's idle instead.

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/kit.h"

class GlyphSet;
class ParameterRecord;
class TinyMenu;

// The popup of a compact menu: value entries and, in the root only, submenu entries. It ticks the entry
// of the value its owner shows (TinyMenu::getTickedValue), however often its entries are refilled.
class TreeMenu : public COptionMenu {
public:
    TreeMenu(const CRect& size, TinyMenu* owner);

    CView* newCopy() const override { return nullptr; }
    // A choice in the popup: the entry's index within this menu.
    void setValue(float value) override;
    // Appends an entry opening the submenu (taken over).
    bool addEntry(COptionMenu* submenu, const char* text) override;
    using COptionMenu::addEntry;

    std::vector<float> entryValues;  // per entry: the value index it selects, -1 for a submenu
    TinyMenu* owner;
};

class TinyMenu : public CControl {
public:
    TinyMenu(const CRect& size, CControlListener* listener, int32_t tag, const GlyphSet* font,
             ParameterRecord* record);
    ~TinyMenu() override;

    // Stores the value clamped; the popup ticks the entry of the value as passed.
    void setValue(float value) override;
    void draw(CDrawContext* context) override;
    int32_t onMouseDown(CPoint where, int32_t buttons) override;
    bool attached(CView* parent) override;
    bool removed(CView* parent) override;
    // The popup opens below the control's rectangle wherever the control is moved.
    void setViewSize(const CRect& rect, bool invalidate = true) override;
    CView* newCopy() const override { return nullptr; }

    // Refills the popup from the record's labels and sets the maximum to the number of values - 1.
    void rebuildMenu();
    // The value index whose entry the popup ticks: the nearest of the last value given to setValue (the
    // step zones change the value without it: the editor's echo follows); -1 before any.
    int32_t getTickedValue() const { return tickedValue.load(std::memory_order_relaxed); }

    TreeMenu* treeMenu;
    ParameterRecord* record;
    CBitmap* cachedBitmap = nullptr;
    int32_t cachedIndex = -1;
    const GlyphSet* font;

private:
    std::atomic<int32_t> tickedValue{-1};
};

class SpecialOptionMenu : public COptionMenu {
public:
    SpecialOptionMenu(const CRect& size, CControlListener* listener, int32_t tag);

    // A non-empty caption is shown on dark green in place of the current entry; an empty one clears it.
    // Only stores: no redraw.
    void setCaption(const char* text);
    void draw(CDrawContext* context) override;

    std::string caption;
};
