#pragma once
// The kit's ready-made controls: CParamDisplay (a framed text field), COptionMenu (a display that opens a
// modal popup of entries) and CTextEdit (a display the user types into).
//
// Thread: editor, except where a comment says otherwise.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/kit_line_edit.h"
#include "gui/kit_view.h"

// Display styles (bits). Style 0 is a framed display.
enum : int32_t {
    kNoFrame = 1 << 3,       // no 1-pixel frame
    kNoTextStyle = 1 << 11,  // no text
    kNoDrawStyle = 1 << 13,  // draws nothing at all
};

// Option menu styles.
enum : int32_t {
    kCheckStyle = 1024,          // the popup shows a check mark at the current entry
    kMultipleCheckStyle = 1025,  // every entry shows its own check mark (checkEntry, checkEntryAlone)
};

// Fills its rectangle with the back colour, frames it with the frame colour and draws its text centred in
// the font colour. Defaults: back black, frame black, font white, kNormalFont, centred, opaque.
class CParamDisplay : public CControl {
public:
    CParamDisplay(const CRect& size, CBitmap* background = nullptr, int32_t style = 0);

    // Marks the view dirty only when the colour changes. Thread: editor/host.
    void setBackColor(CColor c);
    CColor getBackColor() const { return backColor; }
    void setFrameColor(CColor c);
    CColor getFrameColor() const { return frameColor; }
    void setFontColor(CColor c);
    CColor getFontColor() const { return fontColor; }
    void setFont(CFontId f);
    CFontId getFont() const { return font; }
    void setHoriAlign(CHoriTxtAlign a);
    CHoriTxtAlign getHoriAlign() const { return horiAlign; }
    // A transparent display paints no back colour (nor its background bitmap).
    void setTransparency(bool t);
    bool getTransparency() const { return transparent; }
    void setStyle(int32_t s);
    int32_t getStyle() const { return style; }

    // Shows the value with two decimals.
    void draw(CDrawContext* context) override;

protected:
    // The display's painting with the given text (may be null: no text): the background bitmap when one is
    // given (else the back colour) unless transparent, the frame unless kNoFrame, then the text in the font,
    // font colour and alignment, inset by 2 pixels horizontally. Subclasses call it from draw.
    virtual void drawText(CDrawContext* context, const char* text, CBitmap* backgroundBitmap = nullptr);

    CColor backColor = kBlackCColor;
    CColor frameColor = kBlackCColor;
    CColor fontColor = kWhiteCColor;
    CFontId font = kNormalFont;
    CHoriTxtAlign horiAlign = kCenterText;
    int32_t style;
    bool transparent = false;
};

// A list of entries (texts, or submenus one level deep) with a current entry. It draws as a CParamDisplay
// showing the current entry's text. A left or right press opens a modal popup below its lower edge in the
// frame (reached through the parent chain: a menu in no container works when the view holding it forwards
// attached). On a choice the kit calls setValue(index within the menu holding the entry) on that menu,
// then that menu's listener. The base setValue makes the index the current entry.
class COptionMenu : public CParamDisplay {
public:
    COptionMenu(const CRect& size, CControlListener* listener = nullptr, int32_t tag = 0,
                CBitmap* background = nullptr, CBitmap* bgWhenClick = nullptr, int32_t style = 0);
    // Releases the owned submenus.
    ~COptionMenu() override;

    // Appends an entry with the text as it stands (no separators or titles are parsed). False for null.
    bool addEntry(const char* text);
    // Appends an entry that opens submenu, taking its reference over (released with the entry).
    // Subclasses overriding it call the base; they may need `using COptionMenu::addEntry;`.
    virtual bool addEntry(COptionMenu* submenu, const char* text);
    // Removes every entry (releasing the owned submenus) and sets the current entry to -1.
    virtual bool removeAllEntry();
    // Removes one entry (releasing its submenu). False for an index out of range.
    virtual bool removeEntry(int32_t index);

    int32_t getNbEntries() const { return static_cast<int32_t>(entries.size()); }
    // The entry's text, null for an index out of range.
    const char* getEntry(int32_t index) const;
    // Copies the entry's text into buffer (capacity bytes, always terminated); false (buffer empty) out of
    // range.
    bool getEntry(int32_t index, char* buffer, size_t capacity) const;
    // The index of the first entry whose text equals text byte for byte; -1 when none.
    int32_t getIndex(const char* text) const;

    // The submenu of the entry, null when the entry opens none.
    COptionMenu* getSubMenuOfEntry(int32_t index) const;
    // The k-th submenu in entry order (k from 0), null when there are fewer.
    COptionMenu* getSubMenu(int32_t k) const;
    int32_t getNbSubMenus() const;

    // The current entry, -1 for none.
    int32_t getCurrent() const { return current; }
    // Makes index the current entry (and the value); false, nothing changed, out of range. Marks the view
    // dirty. Thread: editor/host.
    bool setCurrent(int32_t index);

    // Check marks (shown with kMultipleCheckStyle). Thread: editor/host.
    bool checkEntry(int32_t index, bool checked);
    // Checks index and clears every other entry of this menu.
    bool checkEntryAlone(int32_t index);
    bool isCheckEntry(int32_t index) const;

    // Which entries the popup ticks, and so where its keys start. A tick rule, when the menu has one,
    // decides at every look: a tick that follows something kept elsewhere (a value, the loaded program)
    // then holds through every refill of the entries, whatever the order of the calls. Without one the
    // style decides: kMultipleCheckStyle each entry's own mark, kCheckStyle the current entry.
    using TickRule = std::function<bool(int32_t index)>;
    void setTickRule(TickRule rule) { tickRule = std::move(rule); }
    bool isTicked(int32_t index) const;
    // The first entry ticked, -1 for none; for a menu that ticks nothing by its style (no check style, no
    // rule), its current entry.
    int32_t getTickedEntry() const;

    // Makes the nearest index the current entry when it names an entry; stores the value.
    void setValue(float v) override;
    // The display showing the current entry's text.
    void draw(CDrawContext* context) override;
    // Left or right button: opens the popup; answers handled (also when no popup could open).
    int32_t onMouseDown(CPoint where, int32_t buttons) override;
    // Opens the popup below the menu's lower edge, as a press does. False when no frame is reachable or
    // there is no entry.
    bool popup();

    CBitmap* getBackgroundWhenClick() const { return bgWhenClick; }

    struct Entry {
        std::string text;
        COptionMenu* submenu = nullptr;  // owned
        bool checked = false;
    };
    const std::vector<Entry>& getEntries() const { return entries; }

protected:
    std::vector<Entry> entries;
    int32_t current = -1;
    CBitmap* bgWhenClick = nullptr;
    TickRule tickRule;
};

// A display whose text the user edits in place. A press gives it the keyboard focus (keys come from the
// window system, and those the host forwards through the editor); Return commits, as does losing the
// focus after a change; Escape restores the text; Control+A selects it all. Committing calls the
// listener's valueChanged.
class CTextEdit : public CParamDisplay {
public:
    static constexpr size_t kMaxLength = 1023;  // longer texts are cut

    CTextEdit(const CRect& size, CControlListener* listener = nullptr, int32_t tag = 0, const char* text = nullptr,
              CBitmap* background = nullptr, int32_t style = 0);

    // Sets the text (null: empty; cut to kMaxLength) and marks the view dirty. While editing, the edit
    // restarts from the new text. Thread: editor (it allocates: other threads hand the text to the idle).
    virtual void setText(const char* text);
    // Copies the text into buffer (capacity bytes, always terminated, cut to fit).
    void getText(char* buffer, size_t capacity) const;
    std::string getText() const { return text; }
    bool isEditing() const { return editing; }

    void draw(CDrawContext* context) override;
    int32_t onMouseDown(CPoint where, int32_t buttons) override;
    bool onKeyDown(const KitKey& key) override;
    void takeFocus() override;
    void looseFocus() override;
    // Leaves editing without committing.
    void abandonFocus() override;

protected:
    std::string text;
    KitEditLine edit;  // the text being edited
    bool editing = false;
};
