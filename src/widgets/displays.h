#pragma once
// The oscillator wave displays and the envelope displays: passive views that render their picture
// into a cached bitmap when told that what they show changed, and otherwise only blit it.
//
// Thread: editor.

#include <cstdint>

#include "gui/kit.h"

class GlyphSet;
class OscillatorSlot;
struct EnvelopeParams;

// One wave frame of a wave-shaper oscillator slot: frame 0..63, or -1 for the frame at the slot's
// Shape Morph position with the super-voice bars. Draws nothing while the slot is off or of another
// type. While the audio thread holds or is about to rebuild the frames, the last picture stays and
// the display asks to be drawn again.
class WaveDisplay : public CView {
public:
    WaveDisplay(const CRect& size, OscillatorSlot* slot, int32_t frameIndex);
    ~WaveDisplay() override;

    void draw(CDrawContext* context) override;
    // Marks the display for a new picture when changes differs from the count it was last given: the
    // editor counts, per slot, the changes of every parameter the picture depends on, whichever thread
    // made them. (The slot's own change flags are the engine's: the audio thread and a chunk's table
    // preparation take them, so a display cannot wait for them.)
    void refreshIfChanged(uint32_t changes);

    OscillatorSlot* slot;
    int32_t frameIndex;
    CBitmap* bitmap = nullptr;
    bool redraw = true;
    uint32_t changesSeen = 0;

private:
    // Copies the shown frame's samples into out; false when the frames are busy or not yet rebuilt.
    bool readFrame(float* out);
};

// The five segments of one envelope with their shapes and, for segments of half a second or longer,
// their time in the small font (no times without a font).
class AdsrDisplay : public CView {
public:
    AdsrDisplay(const CRect& size, EnvelopeParams* params, const GlyphSet* font);
    ~AdsrDisplay() override;

    void draw(CDrawContext* context) override;
    // Takes the block's changed flag and marks the display for a new picture when it was set.
    void refreshIfChanged();

    EnvelopeParams* params;
    CBitmap* bitmap = nullptr;
    const GlyphSet* font;
    bool redraw = true;
};
