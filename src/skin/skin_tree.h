#pragma once
// The editor's view tree, built from the registry's layout list when the window opens.
//
// Every layout entry (Row, Column, PageSwitch, EndGroup, Element, Text) and every parameter registered
// between two entries becomes a node. Nodes are placed by a flow of rows and columns without spacing,
// overridden by skin layers named like the node (a parameter's id, an entry's name; "bg" for the root).
// The root and every page of a page switch own a container view; controls live in the editor's control
// table, indexed by parameter.
//
// Thread: editor, but for switchPages, which the editor also runs from its idle on behalf of other
// threads.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/kit_types.h"

class CBitmap;
class CControl;
class CControlListener;
class CFrame;
class CViewContainer;
class ParameterRegistry;
struct PixelImage;

// A skin layer as the tree sees it: its document rectangle and, where the skin still holds them, its
// pixels (a layer whose pixels were taken for a background, or are not kept, has only its rectangle).
struct SkinLayer {
    int32_t left = 0;
    int32_t top = 0;
    int32_t width = 0;
    int32_t height = 0;
    const PixelImage* image = nullptr;  // width x height pixels, or null
    int32_t key = -1;                   // the skin's own number for the layer; -1 when it has none
};

// What the tree needs of the skin: the layer with exactly this name, or false when there is none.
class SkinLayers {
public:
    virtual ~SkinLayers() = default;
    virtual bool find(const std::string& name, SkinLayer& layer) const = 0;
};

// The tree's view of the editor: the control factory, the control table and the font for Text
// entries. Implemented by the editor.
class SkinViewFactory {
public:
    virtual ~SkinViewFactory() = default;
    // A new control for the parameter (the caller owns it), or null.
    virtual CControl* createControl(CFrame* frame, int32_t tag, const CRect& rect, const CRect& nodeRect) = 0;
    // Enters the control in the control table and hands it the container's background (may be null).
    virtual void controlCreated(int32_t tag, CControl* control, PixelImage* background) = 0;
    // Paints an entry's text into a background at the rectangle's left and top, centred horizontally.
    virtual void paintText(PixelImage& background, const CRect& rect, const std::string& text) = 0;
    // The background image of the container of node (a layout entry index, -1 for the root) whose layer
    // was found: the texts and controls below paint into it. By default a copy of the layer's pixels.
    virtual std::unique_ptr<PixelImage> makeBackground(int32_t node, const SkinLayer& layer);
    // The container's bitmap, made once everything below has had the background. By default a bitmap of
    // the background's pixels.
    virtual CBitmap* backgroundBitmap(int32_t node, CFrame* frame, std::unique_ptr<PixelImage> background);
};

class SkinNode {
public:
    CRect rect;          // editor coordinates
    CRect relativeRect;  // relative to the owning container of the parent
    bool isControl = false;
    int32_t index = -1;  // parameter index (control), layout entry index (others), -1 (root)
    CViewContainer* view = nullptr;
    std::vector<SkinNode> children;

    SkinNode(bool control, int32_t entryIndex) : isControl(control), index(entryIndex) {}
    ~SkinNode() = default;  // touches no view: releaseViews does
    SkinNode(SkinNode&&) = default;
    SkinNode& operator=(SkinNode&&) = default;

    void layout(const ParameterRegistry& registry, int32_t x, int32_t y, const SkinLayers& layers);
    void stretch(const ParameterRegistry& registry, int32_t width, int32_t height, const SkinLayers& layers);
    void makeRelative(const ParameterRegistry& registry, bool ownsOrigin, int32_t originX, int32_t originY);
    void createViews(SkinViewFactory& editor, const ParameterRegistry& registry, CFrame* frame, bool ownsView,
                     CViewContainer* container, PixelImage* background, const SkinLayers& layers);
    // Attaches the selected page of every page switch to its container and detaches the others.
    void switchPages(const ParameterRegistry& registry, CViewContainer* container);
    // The owning container of the first Element called name (hidden pages included), its rectangle in
    // outRect; null when there is none.
    CViewContainer* findContainer(CRect& outRect, const ParameterRegistry& registry, const std::string& name,
                                  CViewContainer* container);
    // Releases the subtree's views and controls (control table slots set to null) and empties it.
    void releaseViews(CViewContainer* container, std::vector<CControl*>& controlTable);

private:
    int32_t kind(const ParameterRegistry& registry) const;
    // The layer named like this node; rootName is used for the root. False when there is none.
    bool findLayer(const ParameterRegistry& registry, const SkinLayers& layers, const char* rootName,
                   SkinLayer& layer) const;
};

// Builds the tree under an empty root from the registry's layout list and places it.
void buildSkinTree(SkinNode& root, const ParameterRegistry& registry, const SkinLayers& layers);

// The page a selector value shows: rounded to the nearest integer, halves up; -1 for values that select
// no page (NaN, infinities, anything outside the int range).
int32_t selectedPage(float selector);
