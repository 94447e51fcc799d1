#pragma once
// MIDI controller sources (PITCHW, MODW, PRESSURE, CC-A..CC-D) and their empty settings blocks.
//
// Each render moves the output 3% of the remaining way toward the target per control step.

#include <cstdint>

#include "engine/mod_buffer.h"

class ParameterRegistry;

// The settings block of one controller source: it has no parameters.
struct ControllerParams {};

struct ControllerSource {
    float current = 0.0f;
    float target = 0.0f;

    // Writes controlSteps(frames) values to out. Thread: audio.
    void render(ModBuffer* out, int32_t frames);
    // The smoothed value jumps to the target. Thread: audio.
    void snap();
    // 7-bit data bytes of a controller message. Thread: audio.
    void setMsb(int32_t msb);
    void setLsb(int32_t lsb);
    // The two data bytes of a pitch-bend message. Thread: audio.
    void setPitchBend(int32_t lsb, int32_t msb);
};

// Declares nothing; called for the seven controllers (100..106, "G1".."G7").
void registerControllerParameters(ControllerParams* params, int32_t index, const char* instanceText,
                                  ParameterRegistry* registry);
