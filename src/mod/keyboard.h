#pragma once
// Keyboard source KBD1 (the voice's key as note / 127, with glide) and the per-voice constant sources
// (VEL, O1CKT..O4CKT).

#include <cmath>
#include <cstdint>

#include "engine/mod_buffer.h"

class ParameterRegistry;
struct Voice;

// Glide modes ("EXP|C.TIME|C.SPEED").
enum GlideMode : int32_t {
    GlideExponential = 0,
    GlideConstantTime = 1,
    GlideConstantSpeed = 2,
};

// The keyboard settings, shared by all voices.
struct KeyboardParams {
    float On;  // glide on
    float M;   // glide mode
    float R;   // reset: a note started with no other key held does not glide
    float G;   // glide time in seconds
    float VS;  // velocity sensitivity of the glide time
};

// Below this distance (single-precision epsilon, 2^-23) a glide has arrived.
constexpr float kGlideArrived = 1.1920929e-7f;

// The keyboard part of one voice.
struct KeyboardVoice {
    // Moves the glide target to pitch (key / 127). legato false: the glide starts at the engine's last note.
    // Thread: audio.
    void noteOn(float pitch, float velocity, KeyboardParams* params, Voice* voice, bool legato);
    // Writes controlSteps(frames) glide values to out. Thread: audio.
    void renderGlide(ModBuffer* out, int32_t frames) {
        // Most chunks: no glide under way (inline, as the voices ask every chunk).
        const bool on = params != nullptr && params->On >= 0.5f;
        if (!on || std::fabs(current - target) < kGlideArrived) {
            current = target;
            const int32_t n = controlSteps(frames);
            for (int32_t j = 0; j < n; ++j) (*out)[j] = target;
            return;
        }
        renderGliding(out, frames);
    }
    // The glide's own steps, once it is under way.
    void renderGliding(ModBuffer* out, int32_t frames);
    float getPitch() const { return pitch; }

    KeyboardParams* params = nullptr;
    Voice* voice = nullptr;
    float current = 0.0f;
    float target = 0.0f;
    float pitch = 0.0f;
    float rate = 0.0f;
};

// Defaults of the keyboard settings.
void initKeyboardParams(KeyboardParams* params);
// A constant source: its value in every control step.
void renderConstantSource(float value, ModBuffer* out, int32_t frames);
// Declares the keyboard's five records and its layout (index 0, instance text "1").
void registerKeyboardParameters(KeyboardParams* params, int32_t index, const char* instanceText,
                                ParameterRegistry* registry);
