#pragma once
// The voice amplitude: scales what a voice adds into the mix or a send bus by EG1 x "VA", ramped
// linearly across each 32-frame step.

#include <cstdint>

class ParameterRegistry;
struct Voice;

struct VoiceAmp {
    // Binds the amplitude; fresh: the next mix starts at the target gain without a ramp. Thread: audio.
    void start(float* level, Voice* voice, bool fresh);
    // dest += gain x src over `frames` interleaved stereo frames, gain ramped toward EG1 x level.
    // Thread: audio.
    void mixInto(float* dest, const float* src, int32_t frames);

    Voice* voice;
    float* level;
    uint8_t fresh;
    float gain;
};

// The VoiceAmp constructor.
void initVoiceAmp(VoiceAmp* amp);
// Declares "VA" (writes its default 0.25 first).
void registerVoiceAmpParameters(float* level, ParameterRegistry* registry);
// mix[i] += bus[i] for i < count. Thread: audio.
void addBusToMix(float* mix, const float* bus, int32_t count);
