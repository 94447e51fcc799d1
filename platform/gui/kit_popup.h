#pragma once
// The popup of an option menu, drawn by the frame over its views: the root menu's entries in one panel
// below the anchor (wrapped into columns when they do not fit the window's height, scrolled by columns
// when the columns do not fit its width), and one submenu panel beside the entry that opens it. Entries
// are read from the menus live, so a menu changed while the popup shows cannot leave it with stale
// entries. Internal to the kit. Thread: editor.

#include <cstdint>
#include <vector>

#include "gui/kit_overlay.h"

class COptionMenu;

class KitPopup : public KitOverlay {
public:
    // anchor: the menu's rectangle in frame coordinates.
    KitPopup(CFrame* owner, COptionMenu* menu, const CRect& anchor);

    void draw(CDrawContext* context) override;
    CRect getBounds() const override;
    void onMouseDown(CPoint where, int32_t buttons) override;
    void onMouseMoved(CPoint where, int32_t buttons) override;
    void onMouseUp(CPoint where, int32_t buttons) override;
    // Escape closes without a choice; Up and Down move through the entries, starting from the entry that
    // shows the menu's value (the one ticked, in the root or a submenu; COptionMenu::getTickedEntry), or
    // with none at the first entry; Right, or Return on an entry with a submenu, goes into the submenu;
    // Left comes back; Return chooses the highlighted entry (before any move, the one showing the value;
    // with none, nothing).
    bool onKeyDown(const KitKey& key) override;

    COptionMenu* getMenu() const { return root; }
    // The submenu panel's menu (null when none is open).
    COptionMenu* getOpenSubMenu() const;
    // Opens the submenu of the root's entry (as hovering it does); false when the entry opens none.
    bool openSubMenu(int32_t rootEntry);

    // Row height and the geometry of both panels, for tests that click entries.
    static constexpr int32_t kRowHeight = 15;
    // The frame rectangle of entry index of menu (root or the open submenu); empty when not visible.
    CRect getEntryRect(const COptionMenu* menu, int32_t index) const;

    // Set by the popup when the user chose: the menu holding the entry and its index. The frame carries
    // the choice out after closing the popup.
    COptionMenu* chosenMenu = nullptr;
    int32_t chosenIndex = -1;

private:
    struct Panel {
        CRect bounds;            // frame coordinates
        int32_t rows = 0;        // rows per column
        int32_t columns = 0;     // all columns
        int32_t visibleColumns = 0;
        int32_t firstColumn = 0; // scrolled
        int32_t columnWidth = 0;
        bool scrolls = false;    // arrows at both sides
    };
    void layoutPanel(Panel& panel, const COptionMenu* menu, int32_t left, int32_t top, int32_t minWidth) const;
    void relayout();
    void relayoutIfChanged();
    // Which entry of which panel is under the point: panel 0 root, 1 submenu; -1 none. Arrows: -2 left, -3 right.
    int32_t hit(CPoint p, int32_t& panelIndex) const;
    CRect entryRect(const Panel& panel, int32_t index) const;
    void drawPanel(CDrawContext* context, const Panel& panel, const COptionMenu* menu, int32_t hot) const;
    const COptionMenu* panelMenu(int32_t panelIndex) const;
    // Scrolls the panel's columns so that entry index shows.
    void scrollToEntry(Panel& panel, int32_t index);
    // Where the keys start when no entry is highlighted: the entry showing the menu's value, in the root
    // (panel 0) or in a submenu (panel 1, which it opens); index -1 when no entry shows it.
    void startAtTickedEntry(int32_t& panelIndex, int32_t& index);
    // Makes entry index of panel 0 (root) or 1 (submenu) the highlighted one, as the keys move.
    void setHot(int32_t panelIndex, int32_t index);

    COptionMenu* root;
    CRect anchor;
    Panel rootPanel;
    Panel subPanel;
    int32_t subEntry = -1;   // root entry whose submenu is open
    int32_t hotPanel = -1;
    int32_t hotIndex = -1;
    int32_t pressPanel = -1;
    int32_t pressIndex = -1;
    int32_t entriesSeen = -1;  // the root's entry count at the last layout
    int32_t subEntriesSeen = -1;
};
