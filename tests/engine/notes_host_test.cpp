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
constexpr double kPedalHeldSeconds = 2.0;  // longer than the released notes' tails sound above 0.01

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
    // As the host automates it: the normalized value through setParameter.
    void automate(const char* id, float plain) {
        ParameterRegistry& registry = *plugin->engine->registry;
        const int32_t index = registry.indexOf(id);
        effect->setParameter(effect, index, registry[index].toNormalized(plain));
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

constexpr float kPoly = 0.0f;
constexpr float kLegato = 1.0f;
constexpr float kMono = 2.0f;
constexpr float kArp = 3.0f;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;
constexpr uint8_t kController = 0xB0;
constexpr uint8_t kSustainPedal = 64;

enum Crowd { RepeatedKey, ManyKeys };

struct CrowdCase {
    const char* name;
    float mode;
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
    for (int32_t key : keys) events.midi(0, kNoteOn, static_cast<uint8_t>(key), 127);
    events.send(host.effect);
    const float playing = host.play(kMeasuredSeconds);
    events.clear();
    for (int32_t key : keys) events.midi(0, kNoteOff, static_cast<uint8_t>(key), 0);
    events.send(host.effect);
    host.play(kSilenceAfterSeconds);
    EXPECT_GT(playing, 0.01f) << "the keys sounded";
    EXPECT_LT(host.play(kMeasuredSeconds), kSilentPeak) << kSilenceAfterSeconds << " s after the note-offs";
}

INSTANTIATE_TEST_SUITE_P(Modes, CrowdedKeyList,
                         ::testing::Values(CrowdCase{"PolyRepeatedKey", kPoly, RepeatedKey},
                                           CrowdCase{"LegatoRepeatedKey", kLegato, RepeatedKey},
                                           CrowdCase{"MonoRepeatedKey", kMono, RepeatedKey},
                                           CrowdCase{"ArpRepeatedKey", kArp, RepeatedKey},
                                           CrowdCase{"PolyManyKeys", kPoly, ManyKeys},
                                           CrowdCase{"LegatoManyKeys", kLegato, ManyKeys},
                                           CrowdCase{"MonoManyKeys", kMono, ManyKeys},
                                           CrowdCase{"ArpManyKeys", kArp, ManyKeys}),
                         [](const ::testing::TestParamInfo<CrowdCase>& info) { return std::string(info.param.name); });

// Keys held while the polyphony mode or the arpeggio's octaves move: every key's note-off still comes,
// and once the last one is up (and the pedal, when it was down) nothing may keep sounding.
struct MovedWhileHeldCase {
    const char* name;
    float mode;
    float octaves;
    std::vector<int32_t> keys;
    const char* parameter;  // moved while the keys are held
    float value;
    bool pedal;  // the sustain pedal goes down before the move and up after the note-offs
};

std::ostream& operator<<(std::ostream& out, const MovedWhileHeldCase& c) { return out << c.name; }

class MovedWhileHeld : public ::testing::TestWithParam<MovedWhileHeldCase> {};

TEST_P(MovedWhileHeld, NothingSoundsSoonAfterTheLastNoteOff) {
    const MovedWhileHeldCase& c = GetParam();
    HostedPlugin host;
    host.setPlain("PC", c.mode);
    host.setPlain("ARPOCT", c.octaves);
    host.setPlain("ARPTT", 0.0f);
    host.setPlain("ARPPRD", 0.2f);  // seconds per arpeggio step: the move comes while a copy sounds
    VstEventList events;
    for (int32_t key : c.keys) events.midi(0, kNoteOn, static_cast<uint8_t>(key), 100);
    if (c.pedal) events.midi(0, kController, kSustainPedal, 127);
    events.send(host.effect);
    const float before = host.play(0.3);
    host.automate(c.parameter, c.value);
    const float moved = host.play(kMeasuredSeconds);
    events.clear();
    for (int32_t key : c.keys) events.midi(0, kNoteOff, static_cast<uint8_t>(key), 0);
    events.send(host.effect);
    EXPECT_GT(before, 0.01f) << "the keys sounded";
    EXPECT_GT(moved, 0.01f) << "and went on sounding after the move";
    if (c.pedal) {
        // The pedal holds what the keys left, as it does without a move (the pedal cases end out of ARP
        // mode, where an arpeggio would end with its keys).
        host.play(kPedalHeldSeconds);
        EXPECT_GT(host.play(kMeasuredSeconds), 0.01f) << "held by the pedal";
        events.clear();
        events.midi(0, kController, kSustainPedal, 0);
        events.send(host.effect);
    }
    host.play(kSilenceAfterSeconds);
    EXPECT_LT(host.play(kMeasuredSeconds), kSilentPeak) << kSilenceAfterSeconds << " s after the last note-off";
}

INSTANTIATE_TEST_SUITE_P(
    Moves, MovedWhileHeld,
    ::testing::Values(
        // Fewer octaves: the copies made for more stay listed, with no note-off left to take them.
        MovedWhileHeldCase{"ArpOctavesLoweredUnderOneKey", kArp, 3.0f, {60}, "ARPOCT", 2.0f, false},
        MovedWhileHeldCase{"ArpOctavesLoweredUnderAChord", kArp, 3.0f, {60, 64, 67}, "ARPOCT", 1.0f, false},
        // More octaves: the first note-off misses a copy and ends the arpeggio.
        MovedWhileHeldCase{"ArpOctavesRaisedUnderAChord", kArp, 1.0f, {60, 64, 67}, "ARPOCT", 3.0f, false},
        // Out of ARP: the copies stay listed, and the arpeggio's own notes have nobody to end them.
        MovedWhileHeldCase{"ArpToMono", kArp, 3.0f, {60, 64}, "PC", kMono, false},
        MovedWhileHeldCase{"ArpToLegato", kArp, 3.0f, {60, 64}, "PC", kLegato, false},
        MovedWhileHeldCase{"ArpToPoly", kArp, 3.0f, {60}, "PC", kPoly, false},
        MovedWhileHeldCase{"ArpToMonoUnderThePedal", kArp, 3.0f, {60, 64}, "PC", kMono, true},
        // Into ARP: the list has no copies, so the first note-off ends the arpeggio.
        MovedWhileHeldCase{"MonoToArp", kMono, 3.0f, {60, 64}, "PC", kArp, false},
        // Out of POLY into one voice: the other keys' voices no longer answer their note-offs.
        MovedWhileHeldCase{"PolyToMono", kPoly, 1.0f, {60, 64, 67}, "PC", kMono, false},
        MovedWhileHeldCase{"PolyToLegato", kPoly, 1.0f, {60, 64, 67}, "PC", kLegato, false},
        MovedWhileHeldCase{"PolyToMonoUnderThePedal", kPoly, 1.0f, {60, 64, 67}, "PC", kMono, true}),
    [](const ::testing::TestParamInfo<MovedWhileHeldCase>& info) { return std::string(info.param.name); });

}  // namespace
