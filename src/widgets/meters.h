#pragma once
// A static label and the three meters the editor's idle feeds: voices in use (or the sample loading
// progress), the two output levels and the master limiter's gain reduction.
//
// Thread: editor.

#include <cstdint>
#include <string>

#include "gui/kit.h"

class SynthEngine;
struct LimiterParams;

// A text on a grey ground, left-aligned in the kit font.
class CLabel : public CParamDisplay {
public:
    CLabel(const CRect& size, const char* text);

    void setText(const char* text);
    void draw(CDrawContext* context) override;

    std::string text;
};

// One cell per voice slot in use, coloured by the voice's state; while samples load, a progress bar.
class VoiceDisplay : public CView {
public:
    VoiceDisplay(const CRect& size, SynthEngine* engine);

    void draw(CDrawContext* context) override;
    // True when the engine's voice states differ from those last drawn. Thread: editor.
    bool statesChanged() const;

    SynthEngine* engine;
    int32_t drawnStates[24] = {};
    float drawnProgress = -1.0f;
    float progress = -1.0f;  // above -0.5 while samples load
};

// Two level bars, left channel above, right below: green, red at full level, black unlit, blue when
// silent.
class VUDisplay : public CView {
public:
    VUDisplay(const CRect& size, SynthEngine* engine);

    void draw(CDrawContext* context) override;
    // Stores new levels (marking the view dirty) when they differ by at least 0.01 or fall to silence.
    // True when they were taken.
    bool takeLevels(float a, float b);

    float levelA = 0.0f;
    float levelB = 0.0f;
    SynthEngine* engine;
};

// The limiter's gain reduction as a red bar growing from the left on black.
class LimDisplay : public CView {
public:
    LimDisplay(const CRect& size, SynthEngine* engine);

    void draw(CDrawContext* context) override;
    // Stores a new gain (marking the view dirty) when it differs by at least 0.01. True when taken.
    bool takeGain(float g);

    float gain = 0.0f;  // 1.0: no reduction
    SynthEngine* engine;
};

// What the level meter shows for an output tail level at a master volume: x = tail x volume mapped
// through 1.1 x / (x + 0.1) (0 shows 0, 0.1 shows 0.55, 1 shows 1).
float levelMeterValue(float tailLevel, float masterVolume);
// What the limiter bar shows: 1.0 with the limiter off; otherwise the left gain scaled by the
// threshold (x 2 for "RMS SEP", / 0.75 for "PEAK SEP").
float limiterBarValue(const LimiterParams& limiter, float gainLeft);
