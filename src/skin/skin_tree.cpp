#include "skin/skin_tree.h"

#include <cmath>

#include "params/parameter_registry.h"
#include "skin/pixel_image.h"

namespace {

constexpr const char* kRootLayoutName = "";
constexpr const char* kRootLayerName = "bg";

int32_t largest(int32_t a, int32_t b) { return a > b ? a : b; }

}  // namespace

int32_t selectedPage(float selector) {
    // Compared as a float first: NaN, infinities and huge values select nothing.
    if (!(selector >= -1.0e9f && selector <= 1.0e9f)) return -1;
    const float rounded = std::floor(selector + 0.5f);
    return rounded < 0.0f ? -1 : static_cast<int32_t>(rounded);
}

int32_t SkinNode::kind(const ParameterRegistry& registry) const {
    if (isControl) return -1;
    if (index < 0) return Row;  // the root
    return registry.layout[static_cast<size_t>(index)].kind;
}

const PixelImage* SkinNode::findLayer(const ParameterRegistry& registry, const SkinLayers& layers,
                                      const char* rootName, int32_t& left, int32_t& top) const {
    const std::string& name = isControl   ? registry[index].getId()
                              : index < 0 ? std::string(rootName)
                                          : registry.layout[static_cast<size_t>(index)].name;
    // Unnamed groups and spacers only take their room in the flow.
    if (name.empty()) return nullptr;
    return layers.find(name, left, top);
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
            default:
                break;
        }
    }
    root.layout(registry, 0, 0, layers);
    root.stretch(registry, root.rect.getWidth(), root.rect.getHeight(), layers);
    root.makeRelative(registry, true, 0, 0);
}

void SkinNode::layout(const ParameterRegistry& registry, int32_t x, int32_t y, const SkinLayers& layers) {
    rect = CRect(x, y, x + 1, y + 1);
    int32_t layerLeft = 0;
    int32_t layerTop = 0;
    const PixelImage* layer = findLayer(registry, layers, kRootLayoutName, layerLeft, layerTop);
    const CRect layerRect =
        layer ? CRect(layerLeft, layerTop, layerLeft + layer->width, layerTop + layer->height) : CRect();
    if (isControl) {
        const ParameterRecord& record = registry[index];
        rect.right = x + record.width;
        rect.bottom = y + record.height;
        if (layer) rect = layerRect;
    } else {
        if (layer) {
            rect = layerRect;
            x = layerLeft;
            y = layerTop;
        }
        switch (kind(registry)) {
            case Row:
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
                for (SkinNode& child : children) {
                    child.layout(registry, x, y, layers);
                    rect.right = largest(rect.right, child.rect.right);
                    rect.bottom = largest(rect.bottom, child.rect.bottom);
                }
                break;
            case Element:
            case Text: {
                const LayoutEntry& entry = registry.layout[static_cast<size_t>(index)];
                rect.right = largest(rect.right, rect.left + entry.width);
                rect.bottom = largest(rect.bottom, rect.top + entry.height);
                break;
            }
            default:
                break;
        }
    }
    if (rect.right < rect.left) rect.right = rect.left;
    if (rect.bottom < rect.top) rect.bottom = rect.top;
}

void SkinNode::stretch(const ParameterRegistry& registry, int32_t width, int32_t height, const SkinLayers& layers) {
    if (isControl) return;
    rect.right = largest(rect.right, rect.left + width);
    rect.bottom = largest(rect.bottom, rect.top + height);
    int32_t layerLeft = 0;
    int32_t layerTop = 0;
    if (const PixelImage* layer = findLayer(registry, layers, kRootLayerName, layerLeft, layerTop)) {
        rect.right = rect.left + layer->width;
        rect.bottom = rect.top + layer->height;
    }
    switch (kind(registry)) {
        case Row:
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
    relativeRect = rect;
    relativeRect.offset(-originX, -originY);
    if (isControl) return;
    if (ownsOrigin) {
        originX = rect.left;
        originY = rect.top;
    }
    const int32_t k = kind(registry);
    if (k == Row || k == Column) {
        for (SkinNode& child : children) child.makeRelative(registry, false, originX, originY);
    } else if (k == PageSwitch) {
        for (SkinNode& child : children) child.makeRelative(registry, true, originX, originY);
    }
}
