// Notes as a host sends them: whole key lists in one event list through processEvents, rendered with
// processReplacing, the built-in program sounding. However crowded the held-key list gets, every note
// and every arpeggio ends once its keys are up.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/synth_engine.h"
#include "host/vst_event_list.h"
#include "params/parameter_registry.h"
#include "plugin/kutrem_tavro.h"

namespace {

constexpr float kRate = 44100.0f;
constexpr int32_t kBlock = 512;
constexpr double kSilenceAfterSeconds = 4.0;
constexpr double kMeasuredSeconds = 0.5;
constexpr float kSilentPeak = 1e-4f;  // about -80 dB

VstIntPtr VSTCALLBACK notesHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

class HostedPlugin {
public:
    HostedPlugin() : plugin(std::make_unique<kutrem_tavro>(notesHost)), effect(plugin->getAeffect()) {
        dispatch(effOpen);
        dispatch(effSetSampleRate, 0, 0, nullptr, kRate);
        dispatch(effSetBlockSize, 0, kBlock);
        dispatch(effMainsChanged, 0, 1);
    }
    ~HostedPlugin() {
        dispatch(effMainsChanged, 0, 0);
        dispatch(effClose);
        plugin.release();  // effClose deleted it
    }

    void setPlain(const char* id, float value) {
        ParameterRegistry& registry = *plugin->engine->registry;
        registry[registry.indexOf(id)].setPlain(value);
    }
    // The peak of both channels over the given time.
    float play(double seconds) {
        float peak = 0.0f;
        float* outputs[2] = {left, right};
        for (int32_t done = 0; done < static_cast<int32_t>(seconds * kRate); done += kBlock) {
            effect->processReplacing(effect, nullptr, outputs, kBlock);
            for (int32_t i = 0; i < kBlock; ++i) peak = std::max({peak, std::fabs(left[i]), std::fabs(right[i])});
        }
        return peak;
    }

    std::unique_ptr<kutrem_tavro> plugin;
    AEffect* effect;

private:
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) {
        return effect->dispatcher(effect, opcode, index, value, ptr, opt);
    }
    float left[kBlock] = {};
    float right[kBlock] = {};
};

enum Crowd { RepeatedKey, ManyKeys };

struct CrowdCase {
    const char* name;
    float mode;  // POLY, LEGATO, MONO, ARP
    Crowd crowd;
};

// The key presses of a crowd, in the order they are sent; their note-offs follow in the same order.
std::vector<int32_t> crowdKeys(Crowd crowd) {
    std::vector<int32_t> keys;
    if (crowd == RepeatedKey) {
        // Two keys, then one key pressed again and again: more presses than the list holds.
        keys = {1, 2};
        keys.insert(keys.end(), kHeldKeyCapacity, 100);
    } else {
        // 54 keys: in ARP mode, with four octave copies each where they fit, more entries than the list
        // holds.
        for (int32_t key = 36; key < 36 + 54; ++key) keys.push_back(key);
    }
    return keys;
}

std::ostream& operator<<(std::ostream& out, const CrowdCase& c) { return out << c.name; }

class CrowdedKeyList : public ::testing::TestWithParam<CrowdCase> {};

TEST_P(CrowdedKeyList, EverythingIsSilentSoonAfterTheLastNoteOff) {
    const CrowdCase& c = GetParam();
    HostedPlugin host;
    host.setPlain("PC", c.mode);
    host.setPlain("ARPOCT", 5.0f);
    const std::vector<int32_t> keys = crowdKeys(c.crowd);
    // All the note-ons in one event list, all the note-offs in another, as a host may send them after a
    // stall.
    VstEventList events;
    for (int32_t key : keys) events.midi(0, 0x90, static_cast<uint8_t>(key), 127);
    events.send(host.effect);
    const float playing = host.play(kMeasuredSeconds);
    events.clear();
    for (int32_t key : keys) events.midi(0, 0x80, static_cast<uint8_t>(key), 0);
    events.send(host.effect);
    host.play(kSilenceAfterSeconds);
    EXPECT_GT(playing, 0.01f) << "the keys sounded";
    EXPECT_LT(host.play(kMeasuredSeconds), kSilentPeak) << kSilenceAfterSeconds << " s after the note-offs";
}

INSTANTIATE_TEST_SUITE_P(Modes, CrowdedKeyList,
                         ::testing::Values(CrowdCase{"PolyRepeatedKey", 0.0f, RepeatedKey},
                                           CrowdCase{"LegatoRepeatedKey", 1.0f, RepeatedKey},
                                           CrowdCase{"MonoRepeatedKey", 2.0f, RepeatedKey},
                                           CrowdCase{"ArpRepeatedKey", 3.0f, RepeatedKey},
                                           CrowdCase{"PolyManyKeys", 0.0f, ManyKeys},
                                           CrowdCase{"LegatoManyKeys", 1.0f, ManyKeys},
                                           CrowdCase{"MonoManyKeys", 2.0f, ManyKeys},
                                           CrowdCase{"ArpManyKeys", 3.0f, ManyKeys}),
                         [](const ::testing::TestParamInfo<CrowdCase>& info) { return std::string(info.param.name); });

}  // namespace
