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
#include <string>
#include <vector>

#include "gui/kit_types.h"

class CControl;
class CControlListener;
class CFrame;
class CViewContainer;
class ParameterRegistry;
struct PixelImage;

// What the tree needs of the skin: the image and document position of the layer with exactly this
// name, or null when there is none.
class SkinLayers {
public:
    virtual ~SkinLayers() = default;
    virtual const PixelImage* find(const std::string& name, int32_t& left, int32_t& top) const = 0;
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
    // The layer named like this node, or null; rootName is used for the root.
    const PixelImage* findLayer(const ParameterRegistry& registry, const SkinLayers& layers, const char* rootName,
                                int32_t& left, int32_t& top) const;
};

// Builds the tree under an empty root from the registry's layout list and places it.
void buildSkinTree(SkinNode& root, const ParameterRegistry& registry, const SkinLayers& layers);

// The page a selector value shows: rounded to the nearest integer, halves up; -1 for values that select
// no page (NaN, infinities, anything outside the int range).
int32_t selectedPage(float selector);
