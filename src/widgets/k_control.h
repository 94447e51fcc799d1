#pragma once
// The common base of the editor's own controls.
//
// Thread: editor.

#include "gui/kit.h"

struct PixelImage;

class KControl : public CControl {
public:
    using CControl::CControl;

    // Called once the control is in its container, with the container's background image in the
    // container's coordinates (or null). A control may read it and paint into it: the container turns
    // the image into its bitmap only after every child has had it.
    virtual void takeBackground(PixelImage* background) = 0;

    // The own controls are never copied.
    CView* newCopy() const override { return nullptr; }
};
