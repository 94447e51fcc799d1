#pragma once
// Helpers for engine tests: a heap engine with only a test sound source, block rendering, MIDI shortcuts.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/synth_engine.h"
#include "params/parameter_registry.h"

// A test source plugged into every voice: adds `level` to both channels at stage entry `stage`, and
// records the frame counts it was called with.
struct TestSource {
    float level = 1.0f;
    std::vector<int32_t> calls;

    static void render(Voice* voice, float* buffer, int32_t frames, void* user) {
        TestSource& self = *static_cast<TestSource*>(user);
        self.calls.push_back(frames);
        for (int32_t i = 0; i < 2 * frames; ++i) buffer[i] += self.level;
    }
};

// Switches off every component that could sound on its own (every record whose id ends in "On"), sets a
// flat amplitude envelope (level 1, no velocity scaling, no segment time) and a voice amplitude of 1, and plugs the test
// source into every voice at `stage`.
inline void useTestSourceOnly(SynthEngine& engine, TestSource& source, int32_t stage = 6) {
    ParameterRegistry& registry = *engine.registry;
    for (int32_t i = 0; i < registry.size(); ++i) {
        const std::string& id = registry[i].id;
        if (id.size() > 2 && id.compare(id.size() - 2, 2, "On") == 0) registry[i].setPlain(0.0f);
    }
    engine.voiceContext.VA = 1.0f;
    EnvelopeParams& amp = engine.voiceContext.eg[0];
    amp.AL = amp.DL1 = amp.S = 1.0f;
    amp.LVS = 0.0f;
    // Segments of no length (below the records' ranges, written directly): the voice ends at its release.
    amp.AT = amp.DT1 = amp.DT2 = amp.RT1 = amp.RT2 = 0.0f;
    for (Voice& voice : engine.voices) {
        voice.testSource = &TestSource::render;
        voice.testSourceUser = &source;
        voice.testSourceStage = stage;
    }
}

inline std::unique_ptr<SynthEngine> makeEngine() { return std::make_unique<SynthEngine>(); }

struct StereoBlock {
    std::vector<float> left;
    std::vector<float> right;
    explicit StereoBlock(size_t frames, float fill = 0.0f) : left(frames, fill), right(frames, fill) {}
};

inline StereoBlock render(SynthEngine& engine, size_t frames, bool accumulate = false, float fill = 0.0f) {
    StereoBlock block(frames, fill);
    engine.renderBlock(block.left.data(), block.right.data(), static_cast<int32_t>(frames), accumulate);
    return block;
}

inline void noteOn(SynthEngine& engine, int32_t key, int32_t velocity = 100) {
    engine.handleMidiEvent(0x90, key, velocity);
}
inline void noteOff(SynthEngine& engine, int32_t key) { engine.handleMidiEvent(0x80, key, 0); }
inline void controller(SynthEngine& engine, int32_t number, int32_t value) {
    engine.handleMidiEvent(0xB0, number, value);
}

inline std::vector<int32_t> heldKeys(const SynthEngine& engine) {
    return std::vector<int32_t>(engine.heldKeys, engine.heldKeys + engine.heldKeyCount);
}

inline int32_t countVoices(const SynthEngine& engine, int32_t state) {
    int32_t count = 0;
    for (const Voice& voice : engine.voices) count += voice.state == state ? 1 : 0;
    return count;
}

// Sets a record by id through its ParameterRecord (as the host or the editor would).
inline void setParameter(SynthEngine& engine, const std::string& id, float plain) {
    ParameterRegistry& registry = *engine.registry;
    const int32_t index = registry.indexOf(id);
    if (index >= 0) registry[index].setPlain(plain);
}
