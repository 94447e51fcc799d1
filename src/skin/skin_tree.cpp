/*
 * Builds the skin's view tree from the registry's layout and lays it out from the skin's layers,
 * then makes and pages its views. buildSkinTree turns layout entries into nodes, with controls
 * slotted in by paramIndex, and runs three passes in order: layout sizes each node from its layer
 * or its children's flow, stretch grows containers to fill their parents, and makeRelative turns
 * each rect into one relative to its owning view. createViews then makes a view container for the
 * root and each page, asks the factory for their backgrounds and controls, and paints texts into
 * them; switchPages attaches only each switch's selected page, and releaseViews tears it all down.
 */
#include "skin/skin_tree.h"

#include <cmath>
#include <memory>
#include <utility>

#include "gui/kit_bitmap.h"
#include "gui/kit_view.h"
#include "params/parameter_registry.h"
#include "skin/pixel_image.h"

namespace {

// An empty name finds no layer, so in layout the root takes its place from its children's flow;
// stretch and createViews look the root up as "bg".
constexpr const char* kRootLayoutName = "";
constexpr const char* kRootLayerName = "bg";

int32_t largest(int32_t a, int32_t b) { return a > b ? a : b; }

}  // namespace

int32_t selectedPage(float selector) {
    // Compared as a float first: NaN, infinities and huge values select nothing.
    if (!(selector >= -1.0e9f && selector <= 1.0e9f)) return -1;
    // Rounds half up: 2.5 gives 3, -0.4 gives 0, and -0.6 gives -1, which selects nothing.
    const float rounded = std::floor(selector + 0.5f);
    return rounded < 0.0f ? -1 : static_cast<int32_t>(rounded);
}

int32_t SkinNode::kind(const ParameterRegistry& registry) const {
    // Controls have no layout kind; the root, with index -1, lays out as a Row.
    if (isControl) return -1;
    if (index < 0) return Row;  // the root
    return registry.layout[static_cast<size_t>(index)].kind;
}

bool SkinNode::findLayer(const ParameterRegistry& registry, const SkinLayers& layers, const char* rootName,
                         SkinLayer& layer) const {
    // A control is looked up by its record id, the root by the name given, and any other node by
    // its layout entry's name.
    const std::string& name = isControl   ? registry[index].getId()
                              : index < 0 ? std::string(rootName)
                                          : registry.layout[static_cast<size_t>(index)].name;
    // Unnamed groups and spacers only take their room in the flow.
    if (name.empty()) return false;
    return layers.find(name, layer);
}

std::unique_ptr<PixelImage> SkinViewFactory::makeBackground(int32_t, const SkinLayer& layer) {
    // The default factory copies the layer's pixels and has no background when the layer holds
    // none.
    return layer.image ? std::make_unique<PixelImage>(*layer.image) : nullptr;
}

CBitmap* SkinViewFactory::backgroundBitmap(int32_t, CFrame* frame, std::unique_ptr<PixelImage> background) {
    return background ? bitmapFromImage(frame, *background, nullptr) : nullptr;
}

void buildSkinTree(SkinNode& root, const ParameterRegistry& registry, const SkinLayers& layers) {
    root.children.clear();
    // The stack holds the open groups by path of child positions: a node's address changes when its
    // parent's child list grows, its path does not.
    std::vector<SkinNode*> open{&root};
    int32_t counter = 0;
    const int32_t entries = static_cast<int32_t>(registry.layout.size());
    for (int32_t i = 0; i < entries; ++i) {
        const LayoutEntry& entry = registry.layout[static_cast<size_t>(i)];
        SkinNode* top = open.back();
        // Before each entry, every record from the counter up to its paramIndex becomes a control
        // in the current group; example: entries with paramIndex 0 and 3 put controls 0, 1 and 2
        // before the second entry.
        while (counter < entry.paramIndex && counter < registry.size()) {
            top->children.emplace_back(true, counter);
            ++counter;
        }
        switch (entry.kind) {
            case Row:
            case Column:
            case PageSwitch:
                top->children.emplace_back(false, i);
                open.push_back(&top->children.back());
                break;
            case EndGroup:
                // An extra end marker never pops the root.
                if (open.size() > 1) open.pop_back();
                break;
            case Element:
            case Text:
                top->children.emplace_back(false, i);
                break;
            // Kinds not listed here add no node.
            default:
                break;
        }
    }
    root.layout(registry, 0, 0, layers);
    root.stretch(registry, root.rect.getWidth(), root.rect.getHeight(), layers);
    root.makeRelative(registry, true, 0, 0);
}

void SkinNode::layout(const ParameterRegistry& registry, int32_t x, int32_t y, const SkinLayers& layers) {
    // A node starts as 1x1 at the flow position so that empty containers still have a size.
    rect = CRect(x, y, x + 1, y + 1);
    SkinLayer found;
    const bool layer = findLayer(registry, layers, kRootLayoutName, found);
    const CRect layerRect =
        layer ? CRect(found.left, found.top, found.left + found.width, found.top + found.height) : CRect();
    if (isControl) {
        const ParameterRecord& record = registry[index];
        rect.right = x + record.width;
        rect.bottom = y + record.height;
        // A control's layer rectangle wins over the record's size and the flow position.
        if (layer) rect = layerRect;
    } else {
        if (layer) {
            rect = layerRect;
            // A container with a layer starts its children's flow at the layer's corner.
            x = found.left;
            y = found.top;
        }
        switch (kind(registry)) {
            case Row:
                // A row places its children left to right, each at the previous one's right edge,
                // and is as tall as its tallest child.
                for (SkinNode& child : children) {
                    child.layout(registry, x, y, layers);
                    x = child.rect.right;
                    rect.bottom = largest(rect.bottom, child.rect.bottom);
                }
                rect.right = largest(rect.right, x);
                break;
            case Column: {
                int32_t right = rect.left;
                for (SkinNode& child : children) {
                    child.layout(registry, x, y, layers);
                    y = child.rect.bottom;
                    right = largest(right, child.rect.right);
                }
                rect.right = right;
                rect.bottom = largest(rect.bottom, y);
                break;
            }
            case PageSwitch:
                // A page switch puts every page at the same origin, overlapping, and covers all of
                // them.
                for (SkinNode& child : children) {
                    child.layout(registry, x, y, layers);
                    rect.right = largest(rect.right, child.rect.right);
                    rect.bottom = largest(rect.bottom, child.rect.bottom);
                }
                break;
            case Element:
            case Text: {
                const LayoutEntry& entry = registry.layout[static_cast<size_t>(index)];
                // Elements and texts are at least as large as their entry's size.
                rect.right = largest(rect.right, rect.left + entry.width);
                rect.bottom = largest(rect.bottom, rect.top + entry.height);
                break;
            }
            default:
                break;
        }
    }
    // Keeps every rect from being inverted.
    if (rect.right < rect.left) rect.right = rect.left;
    if (rect.bottom < rect.top) rect.bottom = rect.top;
}

void SkinNode::stretch(const ParameterRegistry& registry, int32_t width, int32_t height, const SkinLayers& layers) {
    if (isControl) return;
    // Containers grow to the size asked for; a node that has a layer takes the layer's size, even
    // when that shrinks it.
    rect.right = largest(rect.right, rect.left + width);
    rect.bottom = largest(rect.bottom, rect.top + height);
    SkinLayer layer;
    if (findLayer(registry, layers, kRootLayerName, layer)) {
        rect.right = rect.left + layer.width;
        rect.bottom = rect.top + layer.height;
    }
    switch (kind(registry)) {
        case Row:
            // A row's children keep their widths and take the row's height; a column's children
            // take its width; pages take both.
            for (SkinNode& child : children) child.stretch(registry, child.rect.getWidth(), rect.getHeight(), layers);
            break;
        case Column:
            for (SkinNode& child : children) child.stretch(registry, rect.getWidth(), child.rect.getHeight(), layers);
            break;
        case PageSwitch:
            for (SkinNode& child : children) child.stretch(registry, rect.getWidth(), rect.getHeight(), layers);
            break;
        default:
            break;
    }
}

void SkinNode::makeRelative(const ParameterRegistry& registry, bool ownsOrigin, int32_t originX, int32_t originY) {
    // Offsets are from the origin of the nearest view-owning ancestor.
    relativeRect = rect;
    relativeRect.offset(-originX, -originY);
    if (isControl) return;
    if (ownsOrigin) {
        originX = rect.left;
        originY = rect.top;
    }
    const int32_t k = kind(registry);
    // Rows and columns pass their parent's origin on, since they have no view of their own; each
    // page child of a switch becomes the origin for its own descendants.
    if (k == Row || k == Column) {
        for (SkinNode& child : children) child.makeRelative(registry, false, originX, originY);
    } else if (k == PageSwitch) {
        for (SkinNode& child : children) child.makeRelative(registry, true, originX, originY);
    }
}

void SkinNode::createViews(SkinViewFactory& editor, const ParameterRegistry& registry, CFrame* frame, bool ownsView,
                           CViewContainer* container, PixelImage* background, const SkinLayers& layers) {
    if (isControl) {
        if (!container) return;
        // The control gets both its relative and its absolute rect; its value is the record's
        // normalized value scaled to the control's maximum.
        CControl* control = editor.createControl(frame, index, relativeRect, rect);
        if (!control) return;
        control->setValue(registry[index].getNormalized() * control->getMax());
        control->setDirty(true);
        container->addView(control);
        // The background passed on is the nearest owning ancestor's, already holding the text
        // painted before this control in layout order.
        editor.controlCreated(index, control, background);
        return;
    }
    std::unique_ptr<PixelImage> ownBackground;
    if (ownsView) {
        // A view-owning node never paints into its parent's background, even when it has no layer
        // of its own.
        background = nullptr;
        SkinLayer layer;
        if (findLayer(registry, layers, kRootLayerName, layer)) {
            ownBackground = editor.makeBackground(index, layer);
            background = ownBackground.get();
        }
        view = new CViewContainer(relativeRect);
        container = view;
    }
    switch (kind(registry)) {
        case Row:
        case Column:
            for (SkinNode& child : children)
                child.createViews(editor, registry, frame, false, container, background, layers);
            break;
        case PageSwitch:
            for (SkinNode& child : children)
                child.createViews(editor, registry, frame, true, container, background, layers);
            break;
        case Text:
            if (background) {
                // The text area is inset by one pixel at the top and left, and swapped back if
                // that inverts it.
                CRect area(relativeRect.left + 1, relativeRect.top + 1, relativeRect.right, relativeRect.bottom);
                if (area.right < area.left) std::swap(area.left, area.right);
                if (area.bottom < area.top) std::swap(area.top, area.bottom);
                editor.paintText(*background, area, registry.layout[static_cast<size_t>(index)].text);
            }
            break;
        default:
            break;
    }
    if (ownsView && ownBackground) {
        // The bitmap is made after all children, so it holds the painted texts, and the factory
        // gets the image back for reuse.
        if (CBitmap* bitmap = editor.backgroundBitmap(index, frame, std::move(ownBackground))) {
            view->setBackground(bitmap);  // the container's reference
            bitmap->forget();             // the container holds the only one now
        }
    }
}

void SkinNode::switchPages(const ParameterRegistry& registry, CViewContainer* container) {
    if (isControl) return;
    // The root's own view is the container its rows, columns and switches attach pages to.
    if (index < 0) container = view;
    const int32_t k = kind(registry);
    if (k == Row || k == Column) {
        for (SkinNode& child : children) child.switchPages(registry, container);
        return;
    }
    if (k != PageSwitch) return;
    // A switch with no data pointer selects no page, so every page is detached.
    const float* selector = registry.layout[static_cast<size_t>(index)].data;
    const int32_t page = selector ? selectedPage(*selector) : -1;
    int32_t i = 0;
    for (SkinNode& child : children) {
        const int32_t position = i++;
        // A control directly under a page switch has no page container: it is not a page.
        if (child.isControl || !child.view) continue;
        if (position == page) {
            if (container && !container->isChild(child.view)) {
                container->addView(child.view);
                child.view->remember();  // the node keeps its own reference while the page is shown
                child.view->setDirty(true);
                child.view->invalid();
            }
            // Only the shown page's own page switches are updated.
            child.switchPages(registry, child.view);
        } else if (container && container->isChild(child.view)) {
            container->removeView(child.view, true);
        }
    }
}

CViewContainer* SkinNode::findContainer(CRect& outRect, const ParameterRegistry& registry, const std::string& name,
                                        CViewContainer* container) {
    if (isControl) return nullptr;
    // The container passed down is the nearest view-owning ancestor's view, or the given one above
    // the root.
    CViewContainer* result = view ? view : container;
    const int32_t k = kind(registry);
    if (k == Row || k == Column || k == PageSwitch) {
        for (SkinNode& child : children) {
            // The walk is depth-first, and the first Element of that name in tree order wins.
            if (CViewContainer* found = child.findContainer(outRect, registry, name, result)) return found;
        }
        return nullptr;
    }
    if (k == Element && registry.layout[static_cast<size_t>(index)].name == name) {
        outRect = relativeRect;
        return result;
    }
    return nullptr;
}

void SkinNode::releaseViews(CViewContainer* container, std::vector<CControl*>& controlTable) {
    if (isControl) {
        // A control index outside the table, or a null slot, is skipped; otherwise the control is
        // removed from the enclosing view and its slot cleared.
        if (index >= 0 && static_cast<size_t>(index) < controlTable.size() && controlTable[index]) {
            if (container) container->removeView(controlTable[index], true);
            controlTable[index] = nullptr;
        }
        return;
    }
    if (view) {
        // A page is detached from its parent only while it is shown; its own children are then
        // released from it.
        if (container && container->isChild(view)) container->removeView(view, true);
        container = view;
    }
    for (SkinNode& child : children) child.releaseViews(container, controlTable);
    children.clear();
    if (view) {
        // The container's destructor forgets its background and whatever children are left.
        view->forget();
        view = nullptr;
    }
}
