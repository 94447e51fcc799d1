// The built module as a host sees it: loaded by its entry and driven only through the effect record.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/plugin_host.h"
#include "state/chunk_bytes.h"

namespace {

constexpr float kSampleRate = 48000.0f;
constexpr int32_t kBlockSize = 256;

// Loads the built module, passing the host version to its entry. A null result is a test failure
// for any version except 0, for which ModuleEntry expects no plug-in. Callers still check the
// pointer before using it.
std::unique_ptr<PluginHost> loadModule(int32_t hostVersion = kVstVersion) {
    std::string error;
    std::unique_ptr<PluginHost> host = PluginHost::load(TAVRO_MODULE_PATH, error, hostVersion);
    EXPECT_TRUE(host || hostVersion == 0) << error;
    return host;
}

// The program chunk as the host takes it.
std::vector<uint8_t> chunkOf(PluginHost& host) {
    // Asks for the program chunk through effGetChunk, which writes a pointer into data and returns
    // the byte count. The bytes are copied out, so the returned vector is a snapshot from this
    // call. A size of zero or less, or a null pointer, gives an empty vector.
    void* data = nullptr;
    const VstIntPtr size = host.dispatch(effGetChunk, 0, 0, &data);
    if (size <= 0 || data == nullptr) return {};
    return std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
}

// Each test gets its own freshly loaded instance, started at 48 kHz with 256-frame blocks.
class ModuleInterface : public ::testing::Test {
protected:
    void SetUp() override {
        host = loadModule();
        ASSERT_TRUE(host);
        host->start(kSampleRate, kBlockSize);
    }
    std::unique_ptr<PluginHost> host;
};

// With a host version of 0 the entry returns no effect, so load gives null and reports the error
// text checked here.
TEST(ModuleEntry, ReturnsNoPluginToAHostOfVersionZero) {
    std::string error;
    EXPECT_EQ(PluginHost::load(TAVRO_MODULE_PATH, error, 0), nullptr);
    EXPECT_EQ(error, "the entry made no plug-in");
}

TEST(ModuleEntry, AcceptsSampleRateAndBlockSizeBeforeOpen) {
    std::unique_ptr<PluginHost> host = loadModule();
    ASSERT_TRUE(host);
    // The order of real hosts, also with a second rate change while switched off.
    host->dispatch(effSetSampleRate, 0, 0, nullptr, 96000.0f);
    host->dispatch(effSetBlockSize, 0, 64);
    host->dispatch(effOpen);
    host->dispatch(effSetSampleRate, 0, 0, nullptr, 44100.0f);
    host->dispatch(effMainsChanged, 0, 1);
    host->dispatch(effStartProcess);
    std::vector<float> left(64, 1.0f), right(64, 1.0f);
    host->processReplacing(left.data(), right.data(), 64);
    EXPECT_EQ(left[0], 0.0f);
    host->closePlugin();
}

TEST_F(ModuleInterface, EffectRecordDeclaresASynthWithChunks) {
    const AEffect* effect = host->effect();
    EXPECT_EQ(effect->magic, 0x56737450);
    EXPECT_EQ(effect->numInputs, 0);
    EXPECT_EQ(effect->numOutputs, 2);
    EXPECT_EQ(effect->numPrograms, 1);
    // The comparison is exact, so the record declares these four capabilities and no other flag
    // bit.
    EXPECT_EQ(effect->flags, effFlagsHasEditor | effFlagsIsSynth | effFlagsCanReplacing | effFlagsProgramChunks);
    EXPECT_EQ(effect->uniqueID, 0x78212124);
    EXPECT_NE(effect->processReplacing, nullptr);
    EXPECT_NE(effect->process, nullptr);
    // Only the single-precision paths are offered: replacing and the accumulating process call,
    // with no double-precision entry.
    EXPECT_EQ(effect->processDoubleReplacing, nullptr);
    EXPECT_EQ(effect->initialDelay, 0);
}

TEST_F(ModuleInterface, AnswersIdentityQueries) {
    EXPECT_EQ(host->dispatch(effGetPlugCategory), kPlugCategSynth);
    EXPECT_EQ(host->dispatch(effGetVstVersion), 2400);
    EXPECT_EQ(host->dispatch(effGetVendorVersion), 1000);
    EXPECT_EQ(host->getString(effGetEffectName), "Tavro");
    EXPECT_EQ(host->getString(effGetVendorString), "Kutrem");
    EXPECT_EQ(host->getString(effGetProductString), "Kutrem Tavro");
    EXPECT_EQ(host->dispatch(effGetProgram), 0);
}

TEST_F(ModuleInterface, CanDoAnswersEventsOnly) {
    // Matching is exact and case-sensitive. "receivevstevents" differs from an accepted text only
    // in case and gets -1, as does the empty text.
    const struct {
        const char* text;
        VstIntPtr answer;
    } cases[] = {
        {"receiveVstEvents", 1},  {"receiveVstMidiEvent", 1}, {"receiveVstTimeInfo", -1}, {"sendVstEvents", -1},
        {"sendVstMidiEvent", -1}, {"bypass", -1},             {"", -1},                    {"receivevstevents", -1},
    };
    for (const auto& c : cases) {
        // The text is copied into a writable buffer together with its terminating NUL, the strlen
        // + 1 bytes, before being handed to dispatch.
        std::vector<char> text(c.text, c.text + std::strlen(c.text) + 1);
        EXPECT_EQ(host->dispatch(effCanDo, 0, 0, text.data()), c.answer) << c.text;
    }
}

TEST_F(ModuleInterface, OutputPropertiesNameTheStereoPair) {
    for (int32_t index = 0; index < 2; ++index) {
        VstPinProperties pin;
        // The 0x55 fill makes any field the module leaves unset show up in the checks. Output
        // index 2 lies past the stereo pair, so the call must return 0 and leave every byte as
        // filled. Input properties return 0 because the record declares no inputs.
        std::memset(&pin, 0x55, sizeof(pin));
        ASSERT_EQ(host->dispatch(effGetOutputProperties, index, 0, &pin), 1);
        EXPECT_STREQ(pin.label, index == 0 ? "Tavro L" : "Tavro R");
        EXPECT_EQ(pin.flags, kVstPinIsActive | kVstPinIsStereo);
    }
    VstPinProperties untouched;
    std::memset(&untouched, 0x55, sizeof(untouched));
    const VstPinProperties before = untouched;
    EXPECT_EQ(host->dispatch(effGetOutputProperties, 2, 0, &untouched), 0);
    EXPECT_EQ(std::memcmp(&before, &untouched, sizeof(before)), 0);
    EXPECT_EQ(host->dispatch(effGetInputProperties, 0, 0, &untouched), 0);
}

TEST_F(ModuleInterface, IndexesPastTheShownParametersAreNoParameter) {
    // numParams counts only the shown parameters; the chunk holds one more record after them.
    const VstInt32 shown = host->effect()->numParams;
    ASSERT_GT(shown, 0);
    const std::vector<uint8_t> before = chunkOf(*host);
    // The hidden save counter right after the shown parameters, one past it, and indexes no host means.
    const VstInt32 outside[] = {shown, shown + 1, -1, INT32_MAX, INT32_MIN};
    for (VstInt32 index : outside) {
        SCOPED_TRACE(index);
        // Each value is set, and the read-back must still be 0, so writes to these indexes are not
        // stored anywhere.
        for (float value : {0.0f, 0.25f, 1.0f}) host->setParameter(index, value);
        EXPECT_EQ(host->getParameter(index), 0.0f);
        // A text call writes an empty text and nothing beyond it.
        for (VstInt32 opcode : {effGetParamName, effGetParamLabel, effGetParamDisplay}) {
            // The buffer is four times the host's maximum parameter text length and filled with
            // 0x7f. The only change allowed is a NUL at byte 0.
            char text[kVstMaxParamStrLen * 4];
            std::memset(text, 0x7f, sizeof(text));
            EXPECT_EQ(host->dispatch(opcode, index, 0, text), 0) << opcode;
            EXPECT_EQ(std::string(text, sizeof(text)), '\0' + std::string(sizeof(text) - 1, 0x7f)) << opcode;
        }
        EXPECT_EQ(host->dispatch(effCanBeAutomated, index), 0);
        char typed[] = "0.5";
        EXPECT_EQ(host->dispatch(effString2Parameter, index, 0, typed), 0);
        VstParameterProperties properties;
        std::memset(&properties, 0x55, sizeof(properties));
        const VstParameterProperties untouched = properties;
        // The 0x55 pattern must survive byte for byte, so the call returns 0 without writing any
        // field.
        EXPECT_EQ(host->dispatch(effGetParameterProperties, index, 0, &properties), 0);
        EXPECT_EQ(std::memcmp(&properties, &untouched, sizeof(properties)), 0);
    }
    // Nothing changed: the next chunk differs only by the counter, which each chunk request raises by 1.
    const std::vector<uint8_t> after = chunkOf(*host);
    ASSERT_EQ(after.size(), before.size());
    // The hidden save counter is the record after the shown ones.
    const size_t counterAt = chunkValueOffset(static_cast<size_t>(shown) + 1, static_cast<size_t>(shown));
    // The counter is read as a big-endian float. Two chunk requests were made, before and after,
    // so it rises by exactly 1: for example, 7.0 in the first chunk becomes 8.0 in the second.
    EXPECT_EQ(readFloatBE(&after[counterAt]), readFloatBE(&before[counterAt]) + 1.0f);
    for (size_t i = 0; i < after.size(); ++i) {
        // Only the kChunkWordSize bytes starting at counterAt may differ; every other byte must be
        // identical.
        if (i < counterAt || i >= counterAt + kChunkWordSize) {
            ASSERT_EQ(after[i], before[i]) << "byte " << i;
        }
    }

    // The last shown parameter answers every call.
    const VstInt32 last = shown - 1;
    // The last index is checked from both sides. Its name is not empty, it can be automated, and
    // moving it from 0 to 1 raises its value and changes its display text.
    EXPECT_FALSE(host->getString(effGetParamName, last).empty());
    EXPECT_EQ(host->dispatch(effCanBeAutomated, last), 1);
    host->setParameter(last, 0.0f);
    const float low = host->getParameter(last);
    const std::string lowText = host->getString(effGetParamDisplay, last);
    host->setParameter(last, 1.0f);
    EXPECT_GT(host->getParameter(last), low);
    EXPECT_NE(host->getString(effGetParamDisplay, last), lowText);
    // Parameter texts stay within the host's 8 characters and a NUL.
    for (VstInt32 index = 0; index < shown; ++index) {
        // getString returns the text up to its NUL, so a size of at most 8 leaves room for the
        // terminator.
        EXPECT_LE(host->getString(effGetParamName, index).size(), 8u) << index;
        EXPECT_LE(host->getString(effGetParamLabel, index).size(), 8u) << index;
        EXPECT_LE(host->getString(effGetParamDisplay, index).size(), 8u) << index;
    }
}

TEST_F(ModuleInterface, ProgramNameIsCutForTheHostAndNotRenamedByIt) {
    const std::string name = host->getString(effGetProgramName);
    // At most 23 characters plus a NUL fits the host's 24-byte program name buffer.
    EXPECT_LE(name.size(), 23u);
    EXPECT_FALSE(name.empty());
    char rename[kVstMaxProgNameLen] = "Renamed";
    // effSetProgramName is accepted but has no effect: the name read back afterwards is the
    // original one.
    host->dispatch(effSetProgramName, 0, 0, rename);
    EXPECT_EQ(host->getString(effGetProgramName), name);
    char indexed[64];
    std::memset(indexed, 0x7f, sizeof(indexed));
    // Here dispatch gets an index of 5 and a value of 3, yet the answer is 1 with the same single
    // program name. Bytes from kVstMaxProgNameLen onward keep their 0x7f fill.
    EXPECT_EQ(host->dispatch(effGetProgramNameIndexed, 5, 3, indexed), 1);
    EXPECT_EQ(std::string(indexed), name);
    // Nothing past the host's 24 bytes.
    for (size_t i = kVstMaxProgNameLen; i < sizeof(indexed); ++i)
        EXPECT_EQ(indexed[i], 0x7f) << i;
    // With numPrograms at 1, selecting program 0 keeps effGetProgram at 0.
    host->dispatch(effSetProgram, 0, 0);
    EXPECT_EQ(host->dispatch(effGetProgram), 0);
}

TEST_F(ModuleInterface, EditorRectangleIsAnsweredWithoutAWindow) {
    // effEditGetRect writes a pointer to the module's ERect into rect, so the size, 1021 by 715,
    // is known before any window exists.
    ERect* rect = nullptr;
    EXPECT_EQ(host->dispatch(effEditGetRect, 0, 0, &rect), 1);
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right - rect->left, 1021);
    EXPECT_EQ(rect->bottom - rect->top, 715);
    // Without a parent window there is nothing to open.
    EXPECT_EQ(host->dispatch(effEditOpen, 0, 0, nullptr), 0);
    // Idle and close are sent although no editor opened, and the test only requires that these
    // calls return.
    host->dispatch(effEditIdle);
    host->dispatch(effEditClose);
}

TEST_F(ModuleInterface, AsksForMidiOnResumeAndForTimeEachBlock) {
    // start in the fixture has already switched the module on, and that produced exactly one
    // request for MIDI.
    EXPECT_EQ(host->callbackCount(audioMasterWantMidi), 1);
    std::vector<float> left(kBlockSize), right(kBlockSize);
    const int32_t before = host->callbackCount(audioMasterGetTime);
    host->processReplacing(left.data(), right.data(), kBlockSize);
    host->processReplacing(left.data(), right.data(), kBlockSize);
    // Each non-empty block makes exactly one time request. The mask asks for the musical position
    // and the tempo and nothing else.
    EXPECT_EQ(host->callbackCount(audioMasterGetTime), before + 2);
    EXPECT_EQ(host->lastTimeRequestMask(), kVstPpqPosValid | kVstTempoValid);
    // A block of no frames asks nothing.
    host->processReplacing(left.data(), right.data(), 0);
    EXPECT_EQ(host->callbackCount(audioMasterGetTime), before + 2);
    // Parameter changes from the host are not reported back as automation.
    host->setParameter(0, 0.5f);
    // A host-side change produces no automation callbacks, so parameter values do not echo back to
    // the host.
    EXPECT_TRUE(host->automationCalls().empty());
}

TEST_F(ModuleInterface, AccumulatingProcessAddsToTheOutputs) {
    // Nothing sounds yet, so the older process call leaves what the host had in its buffers.
    std::vector<float> left(kBlockSize, 0.25f), right(kBlockSize, -0.25f);
    // Nothing has been played, so accumulating adds nothing. Each sample must still equal its
    // prior value exactly, 0.25 on the left and -0.25 on the right.
    host->processAccumulating(left.data(), right.data(), kBlockSize);
    for (int32_t i = 0; i < kBlockSize; ++i) {
        ASSERT_EQ(left[i], 0.25f) << i;
        ASSERT_EQ(right[i], -0.25f) << i;
    }
}

TEST_F(ModuleInterface, TakesMixedEventListsInBlocks) {
    std::vector<float> left(kBlockSize, 0.5f), right(kBlockSize, 0.5f);
    // Each block mixes a note-on at frame 0, a sysex at frame 3, a program change at 10, a
    // note-off on the last frame, and a controller beyond the block. The buffers start at 0.5 and
    // are never refilled, so every sample must be finite in all 8 blocks.
    for (int block = 0; block < 8; ++block) {
        host->addMidiEvent(0, 0x90, 60 + block, 100);
        host->addSysexEvent(3, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
        host->addMidiEvent(10, 0xC0, 5, 0);
        host->addMidiEvent(kBlockSize - 1, 0x80, 60 + block, 0);
        host->addMidiEvent(kBlockSize + 40, 0xB0, 1, 64);  // beyond the block: acts after it
        EXPECT_EQ(host->sendEvents(), 1);
        host->processReplacing(left.data(), right.data(), kBlockSize);
        for (int32_t i = 0; i < kBlockSize; ++i)
            ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << block << " " << i;
    }
}

TEST(ModuleInstances, ChunkFromOneInstanceLoadsIntoAnother) {
    std::unique_ptr<PluginHost> source = loadModule();
    std::unique_ptr<PluginHost> target = loadModule();
    ASSERT_TRUE(source && target);
    source->start(kSampleRate, kBlockSize);
    target->start(kSampleRate, kBlockSize);
    const int32_t shown = source->effect()->numParams;
    // A parameter of each end of the list, set to a value other than its default.
    const int32_t probes[] = {0, shown - 1};
    // Each probe is moved to the other side of 0.5: a value read as 0.3 becomes 0.9, and 0.7
    // becomes 0.1. This makes the copy in the other instance observable.
    for (int32_t index : probes)
        source->setParameter(index, source->getParameter(index) > 0.5f ? 0.1f : 0.9f);
    void* data = nullptr;
    const VstIntPtr size = source->dispatch(effGetChunk, 0, 0, &data);
    ASSERT_GT(size, 48);
    ASSERT_NE(data, nullptr);
    const std::vector<unsigned char> bytes(static_cast<unsigned char*>(data), static_cast<unsigned char*>(data) + size);
    // The first 48 bytes are a fixed header and are compared as text, which is why the size must
    // exceed 48.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 48), "KelvanOstrum####Tavro###20080818Program#########");
    target->dispatch(effSetChunk, 0, size, const_cast<unsigned char*>(bytes.data()));
    for (int32_t index : probes)
        EXPECT_EQ(target->getParameter(index), source->getParameter(index)) << index;
    EXPECT_EQ(target->getString(effGetProgramName), source->getString(effGetProgramName));
    // A cut-off chunk is refused.
    std::vector<unsigned char> cut(bytes.begin(), bytes.begin() + 40);
    // The 40 bytes stop short of the 48-byte header checked above.
    EXPECT_EQ(target->dispatch(effSetChunk, 1, static_cast<VstIntPtr>(cut.size()), cut.data()), -1);
}

TEST(ModuleInstances, TwoInstancesLiveSideBySide) {
    std::unique_ptr<PluginHost> first = loadModule();
    std::unique_ptr<PluginHost> second = loadModule();
    ASSERT_TRUE(first && second);
    // Each instance has its own effect record, parameter values, sample rate and block size.
    // Closing the first must leave the second able to render a block and close.
    EXPECT_NE(first->effect(), second->effect());
    first->start(kSampleRate, kBlockSize);
    second->start(44100.0f, 128);
    const int32_t last = first->effect()->numParams - 1;
    first->setParameter(last, 0.75f);
    EXPECT_NE(second->getParameter(last), 0.75f);
    first->closePlugin();
    std::vector<float> left(128), right(128);
    second->processReplacing(left.data(), right.data(), 128);
    second->closePlugin();
}

}  // namespace
