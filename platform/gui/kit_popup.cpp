/*
 * Lays out, draws and drives an option menu's popup. layoutPanel sizes a panel from a menu's
 * entries and the frame's view size; relayout puts the root panel below the anchor and the open
 * submenu's panel beside its entry. entryRect and hit map between entry indices and frame
 * rectangles with the same column-major geometry. Every draw and event handler first calls
 * relayoutIfChanged, so a changed entry count rebuilds both panels before any hit test. The
 * handlers share subEntry, hotPanel and hotIndex; a choice stores chosenMenu and chosenIndex and
 * calls finish(1), while Escape or a press outside calls finish(0).
 */
#include "gui/kit_popup.h"

#include <algorithm>

#include "gui/kit_controls.h"
#include "gui/kit_draw_context.h"
#include "gui/kit_frame.h"

namespace {
constexpr int32_t kCheckWidth = 14;    // room for the check mark at the left
constexpr int32_t kArrowWidth = 12;    // room for the submenu arrow at the right
constexpr int32_t kPadding = 4;
// Caps a column even when the longest entry or the anchor is wider; longer text is clipped when
// drawn.
constexpr int32_t kMaxColumnWidth = 260;
constexpr int32_t kScrollWidth = 14;   // the scroll arrows at both sides of a panel too wide for the window
constexpr int32_t kBorder = 1;

const CColor kPanelColor(36, 36, 40, 255);
const CColor kBorderColor(150, 150, 160, 255);
const CColor kTextColor(235, 235, 235, 255);
const CColor kHotColor(60, 90, 160, 255);
const CColor kArrowColor(70, 70, 80, 255);

}  // namespace

KitPopup::KitPopup(CFrame* owner, COptionMenu* menu, const CRect& anchorRect)
    : KitOverlay(owner), root(menu), anchor(anchorRect) {
    relayout();
    // Scrolled so that the current entry shows.
    const int32_t current = root->getCurrent();
    // Only a scrolling root panel needs this. The second relayout clamps firstColumn to columns -
    // visibleColumns, so with 19 rows the current entry 45 asks for column 2 and gets at most the
    // last full page.
    if (rootPanel.scrolls && current >= 0 && rootPanel.rows > 0) {
        rootPanel.firstColumn = current / rootPanel.rows;
        relayout();
    }
}

COptionMenu* KitPopup::getOpenSubMenu() const {
    return subEntry >= 0 ? root->getSubMenuOfEntry(subEntry) : nullptr;
}

void KitPopup::layoutPanel(Panel& panel, const COptionMenu* menu, int32_t left, int32_t top, int32_t minWidth) const {
    const CRect window = frame->getViewSize();
    // At least one, so an empty menu still gets a one-row panel and rows never becomes 0, which
    // would divide by zero below.
    const int32_t n = std::max(menu->getNbEntries(), 1);
    // Column width from the longest entry.
    CDrawContext measure(nullptr, nullptr);
    int32_t textWidth = 0;
    for (int32_t i = 0; i < menu->getNbEntries(); ++i)
        textWidth = std::max(textWidth, measure.getStringWidth(menu->getEntry(i)));
    // Example: an anchor 120 wide and a longest entry 60 wide give max(120, 60 + 14 + 12 + 4 = 90)
    // = 120.
    panel.columnWidth = std::min(kMaxColumnWidth, std::max(minWidth, textWidth + kCheckWidth + kArrowWidth + kPadding));
    panel.columnWidth = std::max(panel.columnWidth, 40);
    // Below the anchor when a reasonable part fits there, else from the window's top.
    const int32_t windowHeight = std::max(window.getHeight(), kRowHeight + 2 * kBorder);
    int32_t rowsBelow = (windowHeight - top - 2 * kBorder) / kRowHeight;
    // Example: window 300 high, anchor bottom 280, 20 entries: (300 - 280 - 2) / 15 = 1 row fits
    // below, fewer than 8, so top = max(0, 298 - 20 * 15) = 0; then 19 rows fit and the entries
    // wrap into 2 columns.
    if (rowsBelow < std::min(n, 8))
        top = std::max(0, windowHeight - 2 * kBorder - std::min(n, windowHeight / kRowHeight) * kRowHeight);
    rowsBelow = std::max(1, (windowHeight - top - 2 * kBorder) / kRowHeight);
    panel.rows = std::min(n, rowsBelow);
    panel.columns = (n + panel.rows - 1) / panel.rows;
    const int32_t windowWidth = std::max(window.getWidth(), panel.columnWidth);
    // Columns that fit side by side; when they do not all fit, the two scroll arrows take 2 *
    // kScrollWidth and the count is taken again with that room removed.
    int32_t fit = std::max(1, (windowWidth - 2 * kBorder) / panel.columnWidth);
    panel.scrolls = panel.columns > fit;
    if (panel.scrolls)
        fit = std::max(1, (windowWidth - 2 * kBorder - 2 * kScrollWidth) / panel.columnWidth);
    panel.visibleColumns = std::min(panel.columns, fit);
    // The panel's firstColumn is kept as the caller left it (rootPanel keeps its scroll across
    // relayouts) but is pulled back when fewer columns remain; visibleColumns never exceeds
    // columns, so the limit is at least 0.
    panel.firstColumn = std::min(panel.firstColumn, panel.columns - panel.visibleColumns);
    const int32_t width = panel.visibleColumns * panel.columnWidth + 2 * kBorder + (panel.scrolls ? 2 * kScrollWidth : 0);
    // Pushed left so the panel ends inside the window; a panel wider than the window starts at 0.
    left = std::max(0, std::min(left, window.getWidth() - width));
    panel.bounds = CRect(left, top, left + width, top + panel.rows * kRowHeight + 2 * kBorder);
}

void KitPopup::relayout() {
    // The root panel hangs from the anchor's bottom edge and is at least as wide as the anchor.
    layoutPanel(rootPanel, root, anchor.left, anchor.bottom, anchor.getWidth());
    entriesSeen = root->getNbEntries();
    const COptionMenu* sub = getOpenSubMenu();
    // Also clears a subEntry whose entry no longer has a submenu after the menu changed.
    if (!sub) {
        subEntry = -1;
        subPanel = Panel();
        subEntriesSeen = -1;
        return;
    }
    const CRect e = entryRect(rootPanel, subEntry);
    Panel p;
    // e.top - kBorder puts the submenu's first row level with the entry, since rows start kBorder
    // inside a panel. A fresh Panel is laid out, so its firstColumn starts at 0.
    layoutPanel(p, sub, e.right, e.top - kBorder, 0);
    // Beside the entry: to its right when there is room, else to its left.
    if (p.bounds.left < e.right && e.left - p.bounds.getWidth() >= 0) {
        const int32_t w = p.bounds.getWidth();
        p.bounds.left = e.left - w;
        p.bounds.right = e.left;
    }
    subPanel = p;
    subEntriesSeen = sub->getNbEntries();
}

CRect KitPopup::entryRect(const Panel& panel, int32_t index) const {
    if (index < 0 || panel.rows <= 0)
        return CRect();
    // Entries run down a column, then on to the next: with 19 rows, index 25 is column 1, row 6,
    // and it gets a rectangle only while that column is among the visible ones.
    const int32_t column = index / panel.rows - panel.firstColumn;
    const int32_t row = index % panel.rows;
    if (column < 0 || column >= panel.visibleColumns)
        return CRect();
    const int32_t x = panel.bounds.left + kBorder + (panel.scrolls ? kScrollWidth : 0) + column * panel.columnWidth;
    const int32_t y = panel.bounds.top + kBorder + row * kRowHeight;
    return CRect(x, y, x + panel.columnWidth, y + kRowHeight);
}

CRect KitPopup::getEntryRect(const COptionMenu* menu, int32_t index) const {
    // Refreshes the layout first so callers get rectangles for the menus as they are now; the cast
    // is needed because this is a const query.
    const_cast<KitPopup*>(this)->relayoutIfChanged();
    if (menu == root && index < root->getNbEntries())
        return entryRect(rootPanel, index);
    const COptionMenu* sub = getOpenSubMenu();
    if (sub && menu == sub && index < sub->getNbEntries())
        return entryRect(subPanel, index);
    return CRect();
}

void KitPopup::relayoutIfChanged() {
    const COptionMenu* sub = getOpenSubMenu();
    // Only entry counts are compared: an entry renamed without a count change keeps the old column
    // widths, though drawing reads the new text.
    if (root->getNbEntries() != entriesSeen || (sub ? sub->getNbEntries() : -1) != subEntriesSeen) {
        // Both old and new bounds are invalidated so the area the popup leaves is repainted too;
        // hotIndex is dropped because indices may now name other entries.
        frame->invalidFrameRect(getBounds());
        hotIndex = -1;
        relayout();
        frame->invalidFrameRect(getBounds());
    }
}

CRect KitPopup::getBounds() const { return rootPanel.bounds.united(subPanel.bounds); }

const COptionMenu* KitPopup::panelMenu(int32_t panelIndex) const {
    return panelIndex == 0 ? root : panelIndex == 1 ? getOpenSubMenu() : nullptr;
}

int32_t KitPopup::hit(CPoint p, int32_t& panelIndex) const {
    // The submenu panel is tested first because it is drawn over the root; it is skipped when no
    // submenu is open, since panelMenu then gives null.
    const Panel* panels[2] = {&subPanel, &rootPanel};  // the submenu lies on top
    for (int32_t k = 0; k < 2; ++k) {
        const Panel& panel = *panels[k];
        const int32_t pi = k == 0 ? 1 : 0;
        const COptionMenu* menu = panelMenu(pi);
        if (!menu || !panel.bounds.pointInside(p))
            continue;
        // Set for any point inside a panel even when no entry is under it, so callers can tell a
        // miss on a border from a press outside.
        panelIndex = pi;
        if (panel.scrolls) {
            if (p.x < panel.bounds.left + kBorder + kScrollWidth)
                return -2;
            if (p.x >= panel.bounds.right - kBorder - kScrollWidth)
                return -3;
        }
        const int32_t x = p.x - panel.bounds.left - kBorder - (panel.scrolls ? kScrollWidth : 0);
        const int32_t y = p.y - panel.bounds.top - kBorder;
        // Points on the top or left border, or past the last row, hit no entry; firstColumn is
        // added back to turn the visible column into the real one, and the count check covers a
        // short last column.
        if (x < 0 || y < 0 || panel.columnWidth <= 0)
            return -1;
        const int32_t column = x / panel.columnWidth + panel.firstColumn;
        const int32_t row = y / kRowHeight;
        if (row >= panel.rows)
            return -1;
        const int32_t index = column * panel.rows + row;
        return index < menu->getNbEntries() ? index : -1;
    }
    panelIndex = -1;
    return -1;
}

void KitPopup::drawPanel(CDrawContext* context, const Panel& panel, const COptionMenu* menu, int32_t hot) const {
    if (panel.bounds.isEmpty())
        return;
    context->setFillColor(kPanelColor);
    context->setFrameColor(kBorderColor);
    context->drawRect(panel.bounds, kDrawFilledAndStroked);
    context->setFont(kNormalFont);
    if (panel.scrolls) {
        const CRect leftArrow(panel.bounds.left + kBorder, panel.bounds.top + kBorder,
                              panel.bounds.left + kBorder + kScrollWidth, panel.bounds.bottom - kBorder);
        const CRect rightArrow(panel.bounds.right - kBorder - kScrollWidth, panel.bounds.top + kBorder,
                               panel.bounds.right - kBorder, panel.bounds.bottom - kBorder);
        context->setFillColor(kArrowColor);
        context->drawRect(leftArrow, kDrawFilled);
        context->drawRect(rightArrow, kDrawFilled);
        // An arrow's label is dimmed to the border colour when nothing more can be scrolled that
        // way.
        context->setFontColor(panel.firstColumn > 0 ? kTextColor : kBorderColor);
        context->drawString("<", leftArrow, false, kCenterText);
        context->setFontColor(panel.firstColumn + panel.visibleColumns < panel.columns ? kTextColor : kBorderColor);
        context->drawString(">", rightArrow, false, kCenterText);
    }
    const int32_t n = menu->getNbEntries();
    const int32_t first = panel.firstColumn * panel.rows;
    // Only the visible columns' entries are visited; the last column may hold fewer than rows
    // entries.
    const int32_t last = std::min(n, (panel.firstColumn + panel.visibleColumns) * panel.rows);
    const CRect savedClip = context->getClipRect();
    for (int32_t i = first; i < last; ++i) {
        const CRect e = entryRect(panel, i);
        if (e.isEmpty())
            continue;
        const bool isSub = menu->getSubMenuOfEntry(i) != nullptr;
        // The root entry whose submenu is open stays highlighted while the pointer is in the
        // submenu.
        if (i == hot || (menu == root && i == subEntry)) {
            context->setFillColor(kHotColor);
            context->drawRect(e, kDrawFilled);
        }
        context->setFrameColor(kTextColor);
        if (menu->isTicked(i)) {
            // A check mark: a short stroke down, a long one up.
            const int32_t cx = e.left + 3, cy = e.top + kRowHeight / 2;
            context->drawLine(CPoint(cx, cy), CPoint(cx + 2, cy + 3));
            context->drawLine(CPoint(cx + 1, cy), CPoint(cx + 3, cy + 3));
            context->drawLine(CPoint(cx + 3, cy + 3), CPoint(cx + 8, cy - 4));
        }
        CRect textRect(e.left + kCheckWidth, e.top, e.right - kArrowWidth, e.bottom);
        // Text is clipped to the room between the check mark and the arrow, within the clip
        // already set; the previous clip is restored before the arrow is drawn.
        context->setClipRect(savedClip.intersection(textRect));
        context->setFontColor(kTextColor);
        context->drawString(menu->getEntry(i), textRect, false, kLeftText);
        context->setClipRect(savedClip);
        if (isSub) {
            // A small triangle pointing right.
            const int32_t ax = e.right - kArrowWidth + 3, ay = e.top + kRowHeight / 2;
            // Four vertical strokes, 7, 5, 3 and 1 pixels tall, each one pixel further right.
            for (int32_t k = 0; k < 4; ++k)
                context->drawLine(CPoint(ax + k, ay - 3 + k), CPoint(ax + k, ay + 3 - k));
        }
    }
}

void KitPopup::draw(CDrawContext* context) {
    // Relayout before painting so a menu changed since the last event is not drawn with stale
    // geometry; each panel gets the hot index only when the hot entry is in it.
    relayoutIfChanged();
    drawPanel(context, rootPanel, root, hotPanel == 0 ? hotIndex : -1);
    if (const COptionMenu* sub = getOpenSubMenu())
        drawPanel(context, subPanel, sub, hotPanel == 1 ? hotIndex : -1);
}

bool KitPopup::openSubMenu(int32_t rootEntry) {
    if (!root->getSubMenuOfEntry(rootEntry))
        return false;
    // Already open: nothing to lay out or repaint.
    if (subEntry == rootEntry)
        return true;
    frame->invalidFrameRect(getBounds());
    subEntry = rootEntry;
    relayout();
    frame->invalidFrameRect(getBounds());
    return true;
}

void KitPopup::onMouseMoved(CPoint where, int32_t buttons) {
    relayoutIfChanged();
    int32_t panelIndex = -1;
    int32_t index = hit(where, panelIndex);
    // Scroll-arrow hits (-2, -3) count as no hot entry.
    if (index < 0)
        index = -1;
    // Hovering a root entry with a submenu opens it; hovering a plain entry leaves any open
    // submenu as it is.
    if (panelIndex == 0 && index >= 0 && root->getSubMenuOfEntry(index))
        openSubMenu(index);
    if (panelIndex != hotPanel || index != hotIndex) {
        hotPanel = panelIndex;
        hotIndex = index;
        frame->invalidFrameRect(getBounds());
    }
}

void KitPopup::onMouseDown(CPoint where, int32_t buttons) {
    relayoutIfChanged();
    int32_t panelIndex = -1;
    const int32_t index = hit(where, panelIndex);
    if (panelIndex < 0) {
        // A press outside the popup closes it without a choice.
        finish(0);
        return;
    }
    Panel& panel = panelIndex == 0 ? rootPanel : subPanel;
    if (index == -2 || index == -3) {
        const int32_t step = index == -2 ? -1 : 1;
        // One column per press, kept within 0 .. columns - visibleColumns.
        panel.firstColumn = std::max(0, std::min(panel.firstColumn + step, panel.columns - panel.visibleColumns));
        // Scrolling the root moves the entry the submenu hangs from, so the submenu closes.
        if (panelIndex == 0 && subEntry >= 0) {
            subEntry = -1;
        }
        frame->invalidFrameRect(getBounds());
        relayout();
        frame->invalidFrameRect(getBounds());
        return;
    }
    if (panelIndex == 0 && index >= 0 && root->getSubMenuOfEntry(index))
        openSubMenu(index);
    pressPanel = panelIndex;
    pressIndex = index;
    // The press also updates the highlight as a move to the same point would.
    onMouseMoved(where, buttons);
}

void KitPopup::onMouseUp(CPoint where, int32_t buttons) {
    relayoutIfChanged();
    int32_t panelIndex = -1;
    const int32_t index = hit(where, panelIndex);
    const COptionMenu* menu = panelMenu(panelIndex);
    if (!menu || index < 0 || menu->getSubMenuOfEntry(index))
        return;  // the release of the opening press, or on a submenu entry or an arrow: stay open
    // The cast hands the frame a non-const menu to carry out the choice; 1 is kKitDialogOk.
    chosenMenu = const_cast<COptionMenu*>(menu);
    chosenIndex = index;
    finish(1);
}

void KitPopup::scrollToEntry(Panel& panel, int32_t index) {
    if (!panel.scrolls || panel.rows <= 0 || index < 0)
        return;
    const int32_t column = index / panel.rows;
    int32_t first = panel.firstColumn;
    // Scrolls by as little as needed: with 2 visible columns starting at 0, an entry in column 3
    // makes column 2 the first.
    if (column < first)
        first = column;
    else if (column >= first + panel.visibleColumns)
        first = column - panel.visibleColumns + 1;
    if (first == panel.firstColumn)
        return;
    frame->invalidFrameRect(getBounds());
    panel.firstColumn = first;
    relayout();
    frame->invalidFrameRect(getBounds());
}

void KitPopup::setHot(int32_t panelIndex, int32_t index) {
    Panel& panel = panelIndex == 1 ? subPanel : rootPanel;
    scrollToEntry(panel, index);
    hotPanel = panelIndex;
    hotIndex = index;
    frame->invalidFrameRect(getBounds());
}

void KitPopup::startAtTickedEntry(int32_t& panelIndex, int32_t& index) {
    panelIndex = 0;
    // Negative when the root has no ticked entry.
    index = root->getTickedEntry();
    if (index >= 0)
        return;
    // A value shown in a submenu (a menu of check marks): its submenu opens and the keys work there.
    for (int32_t i = 0; i < root->getNbEntries(); ++i) {
        const COptionMenu* sub = root->getSubMenuOfEntry(i);
        const int32_t ticked = sub ? sub->getTickedEntry() : -1;
        if (ticked < 0)
            continue;
        openSubMenu(i);
        panelIndex = 1;
        index = ticked;
        return;
    }
}

bool KitPopup::onKeyDown(const KitKey& key) {
    relayoutIfChanged();
    // The panel the keys work in: the submenu's once they went into it, else the root's.
    int32_t panelIndex = hotPanel == 1 && getOpenSubMenu() ? 1 : 0;
    // Without a hot entry the keys start from the entry that shows the menu's value.
    int32_t index = hotPanel == panelIndex ? hotIndex : -1;
    // Runs for any key, Escape included, so a submenu holding the value may open before the key is
    // handled.
    if (index < 0 && panelIndex == 0)
        startAtTickedEntry(panelIndex, index);
    const COptionMenu* menu = panelMenu(panelIndex);
    const int32_t count = menu ? menu->getNbEntries() : 0;
    switch (key.virt) {
    case kKitKeyEscape:
        finish(0);
        break;
    case kKitKeyUp:
    case kKitKeyDown: {
        if (count == 0)
            break;
        const int32_t step = key.virt == kKitKeyDown ? 1 : -1;
        // With nothing ticked or highlighted, either arrow starts at the first entry.
        const int32_t next = index < 0 ? 0 : std::max(0, std::min(count - 1, index + step));
        // Up and Down never open a submenu, even on an entry that has one; Right or Return does.
        if (panelIndex == 0 && subEntry >= 0 && subEntry != next) {
            // Moving on in the root panel closes the submenu of the entry left behind.
            frame->invalidFrameRect(getBounds());
            subEntry = -1;
            relayout();
        }
        setHot(panelIndex, next);
        break;
    }
    case kKitKeyRight:
    case kKitKeyReturn:
        // Return on a root entry with a submenu enters it rather than choosing it.
        if (panelIndex == 0 && index >= 0 && index < count && root->getSubMenuOfEntry(index)) {
            // Into the submenu, at its first entry.
            openSubMenu(index);
            setHot(1, 0);
        } else if (key.virt == kKitKeyReturn && index >= 0 && index < count) {
            chosenMenu = const_cast<COptionMenu*>(menu);
            chosenIndex = index;
            finish(1);
        }
        break;
    case kKitKeyLeft:
        // Back to the root entry the submenu hangs from; the submenu stays open.
        if (panelIndex == 1)
            setHot(0, subEntry);
        break;
    default:
        break;
    }
    return true;  // the popup is modal: keys go nowhere else
}
