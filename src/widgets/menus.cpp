/*
 * Builds the compact menu of a stepped parameter from a MenuPlan. Its TreeMenu popup keeps
 * entryValues, holding one value index per entry, parallel to the popup's entries. TinyMenu owns
 * the popup and forwards attach, remove and resize to it. It rebuilds the popup whenever the
 * record reports changed items at draw time. A choice in the popup reaches TinyMenu::setValue
 * through TreeMenu::setValue, which then notifies the owner's listener, while the step zones
 * change the value directly. SpecialOptionMenu draws either a stored caption or the current
 * entry's text.
 */
#include "widgets/menus.h"

#include "params/parameter_record.h"
#include "skin/pixel_image.h"
#include "widgets/menu_plan.h"
#include "widgets/widget_faces.h"

namespace {
constexpr int32_t kTreeMenuStyle = 1025;     // every entry shows its own check mark
constexpr int32_t kProgramMenuStyle = 1024;  // the current entry is marked in the popup
const CColor kCaptionBack = {0, 64, 0, 255};
const CColor kPlainBack = {0, 0, 0, 255};
}  // namespace

TreeMenu::TreeMenu(const CRect& size, TinyMenu* owner)
    : COptionMenu(size, nullptr, 0, nullptr, nullptr, kTreeMenuStyle), owner(owner) {
    // The entry of the value the owner shows is ticked, looked up at every look: the tick needs no
    // setting again after the entries were refilled.
    setTickRule([this](int32_t index) {
        // Submenu entries are never ticked. The size check skips any index that has no stored
        // value yet.
        return getSubMenuOfEntry(index) == nullptr && static_cast<size_t>(index) < entryValues.size() &&
               nearestWhole(entryValues[static_cast<size_t>(index)]) == this->owner->getTickedValue();
    });
}

void TreeMenu::setValue(float value) {
    const int32_t i = nearestWhole(value);
    // The popup passes the chosen entry's index within this menu. entryValues maps it to the
    // owner's value index, and indices outside the list are ignored.
    if (i < 0 || static_cast<size_t>(i) >= entryValues.size()) return;
    owner->setValue(entryValues[static_cast<size_t>(i)]);
    if (owner->getListener() != nullptr) owner->getListener()->valueChanged(owner);
}

bool TreeMenu::addEntry(COptionMenu* submenu, const char* text) {
    // This overload records -1 itself, keeping entryValues in step with the entries. The
    // plain-text overload does not, so rebuildMenu pushes each value right after adding its entry.
    COptionMenu::addEntry(submenu, text);
    entryValues.push_back(-1.0f);
    return true;
}

TinyMenu::TinyMenu(const CRect& size, CControlListener* listener, int32_t tag, const GlyphSet* font,
                   ParameterRecord* record)
    : CControl(size, listener, tag, nullptr), treeMenu(new TreeMenu(size, this)), record(record), font(font) {
    // The popup is filled at construction, so the maximum is set from the plan before any value
    // arrives.
    rebuildMenu();
}

TinyMenu::~TinyMenu() {
    treeMenu->forget();
    delete cachedBitmap;
}

void TinyMenu::rebuildMenu() {
    treeMenu->removeAllEntry();
    treeMenu->entryValues.clear();
    const MenuPlan plan = planMenu(*record);
    // With an empty plan, count is 0 and the maximum becomes -1.
    setMax(static_cast<float>(plan.count - 1));
    std::vector<TreeMenu*> submenus;
    for (const MenuPlanEntry& entry : plan.root) {
        if (entry.value >= 0) {
            treeMenu->addEntry(entry.text.c_str());
            treeMenu->entryValues.push_back(static_cast<float>(entry.value));
            continue;
        }
        // Each group becomes a fresh TreeMenu with the same owner, so its ticks follow the same
        // ticked value. The root takes it over through addEntry.
        TreeMenu* submenu = new TreeMenu(CRect(0, 0, 0, 0), this);
        for (const MenuPlanEntry& leaf : plan.submenus[static_cast<size_t>(entry.submenu)]) {
            submenu->addEntry(leaf.text.c_str());
            submenu->entryValues.push_back(static_cast<float>(leaf.value));
        }
        treeMenu->addEntry(submenu, entry.text.c_str());
    }
}

void TinyMenu::setValue(float value) {
    CControl::setValue(value);
    bounceValue();
    // The value as passed picks the ticked entry: one clamped from above ticks none.
    tickedValue.store(nearestWhole(value), std::memory_order_relaxed);
    treeMenu->setDirty(true);
    setDirty(true);
}

void TinyMenu::draw(CDrawContext* context) {
    // takeItemsChanged is polled on every draw. Resetting cachedIndex forces the label to be
    // rendered again against the rebuilt popup.
    if (record->takeItemsChanged()) {
        cachedIndex = -1;
        rebuildMenu();
    }
    const int32_t d = nearestWhole(getValue());
    // The face is rendered again only when the shown index changes or no bitmap exists yet.
    if (cachedBitmap == nullptr || d != cachedIndex) {
        cachedIndex = d;
        const CRect r = getViewSize();
        // The label: the item's text; for a value without an item, the root entry of that number, and
        // when that does not exist either, the plain value in decimal.
        std::string text;
        const char* item = d >= 0 ? record->getItemText(static_cast<uint32_t>(d)) : nullptr;
        if (item != nullptr) {
            text = item;
        } else if (d >= 0 && d < treeMenu->getNbEntries() && treeMenu->getEntry(d) != nullptr) {
            text = treeMenu->getEntry(d);
        } else {
            // The plain number is the plan's first value plus the index, the same label planMenu
            // gives a value without text.
            text = std::to_string(nearestWhole(record->centre - record->halfRange) + d);
        }
        const PixelImage face = renderMenuFace(r.right - r.left, r.bottom - r.top, text.c_str(), font,
                                               record->choiceFlag != 0);
        cachedBitmap = bitmapFromImage(context->getFrame(), face, cachedBitmap);
    }
    if (cachedBitmap != nullptr) cachedBitmap->draw(context, getViewSize(), CPoint(0, 0));
}

int32_t TinyMenu::onMouseDown(CPoint where, int32_t buttons) {
    // Step zones exist only when the record enables step arrows. Otherwise every press opens the
    // popup.
    const int32_t step = record->stepArrows != 0 ? menuStepDirection(where.x, getViewSize().right) : 0;
    if (step == 0) return treeMenu->onMouseDown(where, buttons);
    // A step moves the value by one without updating tickedValue. The listener runs only if the
    // control is dirty afterwards, and invalid() runs only if it is still dirty after the listener
    // returns.
    CControl::setValue(getValue() + static_cast<float>(step));
    bounceValue();
    if (isDirty()) {
        if (getListener() != nullptr) getListener()->valueChanged(this);
        if (isDirty()) invalid();
    }
    return kMouseEventHandled;
}

bool TinyMenu::attached(CView* parent) {
    CControl::attached(parent);
    // The popup is attached to, and removed from, the same parent as the control.
    treeMenu->attached(parent);
    return true;
}

bool TinyMenu::removed(CView* parent) {
    CControl::removed(parent);
    treeMenu->removed(parent);
    return true;
}

void TinyMenu::setViewSize(const CRect& rect, bool invalidate) {
    CControl::setViewSize(rect, invalidate);
    // The popup takes the control's new rectangle without invalidating itself.
    treeMenu->setViewSize(rect, false);
}

SpecialOptionMenu::SpecialOptionMenu(const CRect& size, CControlListener* listener, int32_t tag)
    : COptionMenu(size, listener, tag, nullptr, nullptr, kProgramMenuStyle) {}

// A null text stores an empty caption, which draw treats as no caption.
void SpecialOptionMenu::setCaption(const char* text) { caption = text != nullptr ? text : ""; }

void SpecialOptionMenu::draw(CDrawContext* context) {
    std::string text;
    if (!caption.empty()) {
        // The background colour is set on every draw: dark green with a caption, black without
        // one.
        setBackColor(kCaptionBack);
        text = caption;
    } else {
        setBackColor(kPlainBack);
        const int32_t current = getCurrent();
        // With no valid current entry, the text stays empty.
        if (current >= 0 && current < getNbEntries() && getEntry(current) != nullptr) text = getEntry(current);
    }
    drawText(context, text.c_str());
}
