#pragma once
// The compact menu of a stepped parameter (TinyMenu with its popup tree TreeMenu) and the program menu
// that can show a caption (SpecialOptionMenu).
//
// Thread: editor; TinyMenu::setValue and SpecialOptionMenu::setCaption also run on the thread of the
// host's parameter and chunk calls (they only store).

#include <cstdint>
#include <string>
#include <vector>

#include "gui/kit.h"

class GlyphSet;
class ParameterRecord;
class TinyMenu;

// The popup of a compact menu: value entries and, in the root only, submenu entries.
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

    void setValue(float value) override;
    void draw(CDrawContext* context) override;
    int32_t onMouseDown(CPoint where, int32_t buttons) override;
    bool attached(CView* parent) override;
    bool removed(CView* parent) override;
    CView* newCopy() const override { return nullptr; }

    // Refills the popup from the record's labels and sets the maximum to the number of values - 1.
    void rebuildMenu();

    TreeMenu* treeMenu;
    ParameterRecord* record;
    CBitmap* cachedBitmap = nullptr;
    int32_t cachedIndex = -1;
    const GlyphSet* font;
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
