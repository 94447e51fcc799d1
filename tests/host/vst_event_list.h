#pragma once
// A host event list of any length for effProcessEvents: MIDI and SysEx events in the order they were
// added, each kept until the list is cleared. The test host's own list (PluginHost::addMidiEvent) is
// capped and allocates nothing while sending; this one is for tests that need more, or a list without
// a host.

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "vst/vst_abi.h"

class VstEventList {
public:
    // One MIDI event of three bytes at a frame offset.
    static VstMidiEvent midiEvent(int32_t delta, uint8_t status, uint8_t data1 = 0, uint8_t data2 = 0) {
        VstMidiEvent event{};
        event.type = kVstMidiType;
        event.byteSize = sizeof(VstMidiEvent);
        event.deltaFrames = delta;
        event.midiData[0] = static_cast<char>(status);
        event.midiData[1] = static_cast<char>(data1);
        event.midiData[2] = static_cast<char>(data2);
        return event;
    }
    void midi(int32_t delta, uint8_t status, uint8_t data1 = 0, uint8_t data2 = 0) {
        midiEvents.push_back(midiEvent(delta, status, data1, data2));
        order.push_back({false, midiEvents.size() - 1});
    }
    void sysex(int32_t delta) {
        VstMidiSysexEvent event{};
        event.type = kVstSysExType;
        event.byteSize = sizeof(VstMidiSysexEvent);
        event.deltaFrames = delta;
        event.dumpBytes = sizeof(dump);
        event.sysexDump = dump;
        sysexEvents.push_back(event);
        order.push_back({true, sysexEvents.size() - 1});
    }
    // The list as a host hands it over; valid until the next change.
    VstEvents* build() {
        storage.assign(sizeof(VstEvents) + sizeof(VstEvent*) * order.size(), 0);
        auto* list = reinterpret_cast<VstEvents*>(storage.data());
        list->numEvents = static_cast<VstInt32>(order.size());
        for (size_t i = 0; i < order.size(); ++i)
            vstEventSlots(list)[i] = order[i].first ? reinterpret_cast<VstEvent*>(&sysexEvents[order[i].second])
                                                    : reinterpret_cast<VstEvent*>(&midiEvents[order[i].second]);
        return list;
    }
    // Sends the list to the plug-in through its dispatcher; returns the answer.
    VstIntPtr send(AEffect* effect) { return effect->dispatcher(effect, effProcessEvents, 0, 0, build(), 0.0f); }
    void clear() {
        midiEvents.clear();
        sysexEvents.clear();
        order.clear();
    }

private:
    char dump[4] = {'\xF0', 1, 2, '\xF7'};
    std::vector<VstMidiEvent> midiEvents;
    std::vector<VstMidiSysexEvent> sysexEvents;
    std::vector<std::pair<bool, size_t>> order;
    std::vector<unsigned char> storage;
};
