/*
 * Two cached-bitmap views: in draw, each rebuilds its bitmap only when redraw is set or no bitmap
 * exists, then blits it at its rectangle. The editor asks for a rebuild through refreshIfChanged.
 * WaveDisplay compares a change count it is given; AdsrDisplay takes and clears the parameter
 * block's changed flag. WaveDisplay copies samples under the slot's frame lock; when the frames
 * are busy or stale it keeps the old bitmap and marks itself dirty so the next draw tries again.
 */
#include "widgets/displays.h"

#include "mod/envelope.h"
#include "osc/oscillator_slot.h"
#include "widgets/envelope_image.h"
#include "widgets/wave_image.h"

WaveDisplay::WaveDisplay(const CRect& size, OscillatorSlot* slot, int32_t frameIndex)
    : CView(size), slot(slot), frameIndex(frameIndex) {}

WaveDisplay::~WaveDisplay() { delete bitmap; }

bool WaveDisplay::readFrame(float* out) {
    // The rebuild declines while voices play the slot (they rebuild it themselves at their next block)
    // or while the audio thread holds the frames; then only frames already up to date are read.
    const bool rebuilt = slot->rebuildWaveFrames();
    if (!slot->tryLockFrames()) return false;
    // Samples are read only when this call rebuilt the frames or the slot reports no pending shape
    // change.
    const bool current = rebuilt || slot->shapeChanged == 0;
    if (current) {
        // Any negative index picks the morph frame; indices past the end are clamped to the last
        // frame.
        const int32_t k = frameIndex < 0 ? morphFrameIndex(slot->ShpMrp)
                                         : (frameIndex >= kWaveFrames ? kWaveFrames - 1 : frameIndex);
        const float* samples = slot->frame(k).samples();
        // The samples are copied while the lock is held, so rendering can happen after
        // unlockFrames.
        for (int32_t i = 0; i < kWaveSamples; ++i) out[i] = samples[i];
    }
    slot->unlockFrames();
    return current;
}

void WaveDisplay::draw(CDrawContext* context) {
    if (slot == nullptr || !(slot->On > 0.5f) || slot->Type > 0.5f) return;
    if (bitmap == nullptr || redraw) {
        float samples[kWaveSamples];
        if (readFrame(samples)) {
            // redraw is cleared only after a successful read, so a busy read is retried.
            redraw = false;
            SuperVoiceBars bars;
            bars.count = slot->S_C;
            bars.phase = slot->S_P;
            bars.superFree = slot->S_F;
            bars.free = slot->Free;
            // Bars appear only for index -1 exactly; other negative indices show the morph frame
            // without them.
            const bool withBars = frameIndex == -1 && slot->S_C != 0.0f;
            const PixelImage image =
                renderWaveImage(size.getWidth(), size.getHeight(), samples, slot->Phase, withBars ? &bars : nullptr);
            bitmap = bitmapFromImage(context->getFrame(), image, bitmap);
        } else {
            setDirty(true);  // try again at the next idle; the last picture stays meanwhile
        }
    }
    if (bitmap != nullptr) bitmap->draw(context, size, CPoint(0, 0));
}

void WaveDisplay::refreshIfChanged(uint32_t changes) {
    // Any difference counts, including a count that has wrapped around.
    if (changes == changesSeen) return;
    changesSeen = changes;
    redraw = true;
    setDirty(true);
}

AdsrDisplay::AdsrDisplay(const CRect& size, EnvelopeParams* params, const GlyphSet* font)
    : CView(size), params(params), font(font) {}

AdsrDisplay::~AdsrDisplay() { delete bitmap; }

void AdsrDisplay::draw(CDrawContext* context) {
    if (params == nullptr) return;
    if (bitmap == nullptr || redraw) {
        redraw = false;
        const PixelImage image = renderEnvelopeImage(size.getWidth(), size.getHeight(), *params, font);
        bitmap = bitmapFromImage(context->getFrame(), image, bitmap);
    }
    if (bitmap != nullptr) bitmap->draw(context, size, CPoint(0, 0));
}

void AdsrDisplay::refreshIfChanged() {
    // The flag is taken here: clearing it means one change triggers one rebuild.
    if (params == nullptr || params->changed == 0) return;
    params->changed = 0;
    redraw = true;
    setDirty(true);
}
