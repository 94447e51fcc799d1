#pragma once
// One plug-in instance made in this process and driven through its binary interface as a host would:
// opened and switched on at a sample rate and largest block, switched off and closed (which deletes it)
// at the end. The engine stays within reach for what only it tells: its registry and its output guard.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/synth_engine.h"
#include "host/vst_event_list.h"
#include "params/parameter_registry.h"
#include "plugin/kutrem_tavro.h"

class InProcessPlugin {
public:
    InProcessPlugin(float rate, int32_t maxBlock)
        : plugin(std::make_unique<kutrem_tavro>(host)), record(plugin->getAeffect()) {
        dispatch(effOpen);
        setRate(rate, maxBlock);
    }
    ~InProcessPlugin() {
        dispatch(effMainsChanged, 0, 0);
        dispatch(effClose);
        plugin.release();  // effClose deleted it
    }
    InProcessPlugin(const InProcessPlugin&) = delete;
    InProcessPlugin& operator=(const InProcessPlugin&) = delete;

    AEffect* effect() const { return record; }
    SynthEngine& engine() const { return *plugin->engine; }
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f) {
        return record->dispatcher(record, opcode, index, value, ptr, opt);
    }

    // Switches off, sets the sample rate and the largest block, switches on again.
    void setRate(float rate, int32_t maxBlock) {
        dispatch(effMainsChanged, 0, 0);
        dispatch(effSetSampleRate, 0, 0, nullptr, rate);
        dispatch(effSetBlockSize, 0, maxBlock);
        dispatch(effMainsChanged, 0, 1);
    }
    // The current program as the host stores it, and back.
    std::vector<uint8_t> chunk() {
        void* data = nullptr;
        const VstIntPtr size = dispatch(effGetChunk, 0, 0, &data);
        return std::vector<uint8_t>(static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    }
    void setChunk(std::vector<uint8_t>& bytes) {
        dispatch(effSetChunk, 0, static_cast<VstIntPtr>(bytes.size()), bytes.data());
    }
    // The host index of a parameter id (-1 when unknown).
    int32_t indexOf(const char* id) const { return plugin->engine->registry->indexOf(id); }
    // Sets a parameter, found by its id, to a normalized value as the host does.
    void set(const char* id, float normalized) { record->setParameter(record, indexOf(id), normalized); }

    // Sends the events in one list, in the order of their offsets.
    void send(std::vector<VstMidiEvent> events) {
        std::stable_sort(events.begin(), events.end(), [](const VstMidiEvent& x, const VstMidiEvent& y) {
            return x.deltaFrames < y.deltaFrames;
        });
        VstEventList list;
        for (const VstMidiEvent& e : events)
            list.midi(e.deltaFrames, static_cast<uint8_t>(e.midiData[0]), static_cast<uint8_t>(e.midiData[1]),
                      static_cast<uint8_t>(e.midiData[2]));
        list.send(record);
    }
    static VstMidiEvent midi(int32_t offset, uint8_t status, uint8_t data1, uint8_t data2) {
        return VstEventList::midiEvent(offset, status, data1, data2);
    }

private:
    static VstIntPtr VSTCALLBACK host(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
        return opcode == audioMasterVersion ? kVstVersion : 0;
    }

    std::unique_ptr<kutrem_tavro> plugin;
    AEffect* record;
};
