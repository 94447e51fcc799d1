#pragma once
// The tab selector (skin-drawn tabs that select a page) and the permutation control (the effect
// order as a strip of cells whose items are reordered by dragging).
//
// Thread: editor.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "widgets/k_control.h"

class GlyphSet;
class ParameterRecord;
struct PixelImage;

// A skin layer as a tab selector sees it: its image (normal look above the selected look) and its
// position in document coordinates.
struct TabLayer {
    const PixelImage* image = nullptr;
    int32_t left = 0;
    int32_t top = 0;
};
// Finds a layer by its exact name; false when the skin has none.
using TabLayerLookup = std::function<bool(const std::string& name, TabLayer& layer)>;

struct MegaTabEntry {
    CBitmap* bitmap = nullptr;  // owned: the whole layer image
    CRect rect;                 // the upper half, where the tab is drawn and clicked
};

class MegaTab : public KControl {
public:
    // rect: the node relative to its container; absoluteRect: the same node in document coordinates.
    // One tab per step value i of the record whose layer "<id><i>" exists; the maximum is the number
    // of steps - 1 whatever was found, and the view covers the tabs found.
    MegaTab(CFrame* frame, const CRect& rect, const CRect& absoluteRect, CControlListener* listener, int32_t tag,
            const TabLayerLookup& layers, const ParameterRecord& record);
    ~MegaTab() override;

    void draw(CDrawContext* context) override;
    void takeBackground(PixelImage*) override {}
    int32_t onMouseDown(CPoint where, int32_t buttons) override;

    std::vector<MegaTabEntry> entries;
};

class PermutationControl : public KControl {
public:
    // The value is the order's index 0 .. n! - 1 (not normalized).
    PermutationControl(const CRect& size, CControlListener* listener, int32_t tag, const GlyphSet* font,
                       const ParameterRecord& record);
    ~PermutationControl() override;

    void draw(CDrawContext* context) override;
    void takeBackground(PixelImage*) override {}
    int32_t onMouseDown(CPoint where, int32_t buttons) override;
    int32_t onMouseMoved(CPoint where, int32_t buttons) override;
    int32_t onMouseUp(CPoint where, int32_t buttons) override;

    // The cell under x: the first i with x < left + 44 (i + 1); -1 right of the last cell.
    int32_t cellAt(int32_t x) const;
    uint32_t itemCount() const { return static_cast<uint32_t>(itemNames.size()); }

    CBitmap* cachedBitmap = nullptr;
    int32_t cachedIndex = -1;
    const GlyphSet* font;
    std::vector<std::string> itemNames;
    int32_t dragPosition = -1;
    int32_t drawnDragPosition = -1;
    int32_t lastMouseX = 0;
};
