#pragma once
// The plug-in class that a VST 2.4 host talks to: a thin adapter between the host's calls and the
// `SynthEngine`. It maps parameter calls onto the engine's `ParameterRecord`s, queues MIDI events and
// renders each host block in pieces split at the events' frame offsets. It presents one program whose
// name is a field of the program chunk template, and stores the whole patch as a chunk.
//
// Threads: the host's audio thread calls processEvents, processReplacing and process (the MIDI queue is
// touched only there); the host's other threads and the editor call everything else. Parameter values
// are single 32-bit floats written and read whole, without a lock.

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "vst/audio_effect.h"

class ProgramChunk;
class SynthEngine;
class guiEditor;

// One queued MIDI event.
struct QueuedMidiEvent {
    int32_t deltaFrames;  // frame offset inside the block, never below the previous entry's
    uint8_t status;
    uint8_t data1;
    uint8_t data2;
};

class kutrem_tavro : public AudioEffectX {
public:
    static constexpr int32_t kMidiQueueSize = 512;
    // The longest an offline block waits for each chosen sample map to load.
    static constexpr int32_t kOfflineSampleWaitMs = 10000;
    static constexpr int32_t kUniqueId = 0x78212124;
    static constexpr int32_t kVendorVersion = 1000;
    static constexpr int32_t kNumInputs = 0;
    static constexpr int32_t kNumOutputs = 2;
    static constexpr int32_t kProgramNameSize = 64;
    // Time information asked of the host each block, and by the editor before a gesture: quarter-note
    // position and tempo.
    static constexpr int32_t kTimeInfoRequest = kVstPpqPosValid | kVstTempoValid;

    explicit kutrem_tavro(audioMasterCallback audioMaster);
    ~kutrem_tavro() override;

    // Thread: host.
    void resume() override;
    void setSampleRate(float rate) override;
    // Thread: audio.
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    // Thread: host/editor.
    void setParameter(VstInt32 index, float value) override;
    float getParameter(VstInt32 index) override;
    VstInt32 getProgram() override;
    void setProgram(VstInt32 program) override;
    void setProgramName(char* name) override;
    void getProgramName(char* name) override;
    void getParameterLabel(VstInt32 index, char* label) override;
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterName(VstInt32 index, char* text) override;
    VstInt32 getChunk(void** data, bool isPreset = false) override;
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset = false) override;
    // Thread: audio.
    void process(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) override;
    bool getOutputProperties(VstInt32 index, VstPinProperties* properties) override;
    // Thread: audio.
    VstInt32 processEvents(VstEvents* events) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override;
    VstInt32 canDo(char* text) override;
    VstPlugCategory getPlugCategory() override;
    bool copyProgram(VstInt32 destination) override;

    // Renders one host block; the inputs are not read. accumulate adds to the outputs. Thread: audio.
    virtual void processBlock(float** inputs, float** outputs, VstInt32 sampleFrames, bool accumulate);
    // The whole 64-byte program name, always NUL-terminated: text must hold 65 bytes. Thread: editor.
    virtual void getProgramName64(char* text);
    // Sets the program name to at most the first 63 bytes of text, cut between UTF-8 characters.
    // Thread: editor.
    virtual void setProgramName64(const char* text);

    // The current program as a preset file stores it: the chunk with the save counter stored as 1 (what a
    // counter at 0 becomes when written); the plug-in's own counter is not changed. Taken under the state
    // lock, so a host chunk call on another thread sees either the state before or after. Thread: editor.
    void copyPresetChunk(std::vector<uint8_t>& out);

    // Re-applies the loaded values and refreshes the editor and the engine after a chunk was applied.
    // force: the chunk did not come as a preset. Thread: host/editor (the caller of setChunk).
    void afterChunkLoad(bool force);

    VstInt32 getNumParams() const { return numParams; }

    // The events of the coming block: a ring of midiQueueCount entries from midiQueueFirst, in arrival
    // order. A host may send more than it holds: the oldest event then acts at once (see processEvents).
    QueuedMidiEvent midiQueue[kMidiQueueSize] = {};
    int32_t midiQueueFirst = 0;
    int32_t midiQueueCount = 0;
    SynthEngine* engine = nullptr;
    // The program chunk template; its name field is the program name.
    std::unique_ptr<ProgramChunk> programChunk;
    // Guards the program chunk (host chunk calls, the editor's preset loads and saves) and the program
    // name. Never taken on the audio thread. Recursive: applying a chunk refreshes the editor, which may
    // read the program name.
    std::recursive_mutex stateLock;

protected:
    // One piece of a block between two events (may be 0 frames). Thread: audio.
    virtual void renderPiece(float* left, float* right, int32_t frames, bool accumulate);
    // Hands one queued event to the engine; program changes go to setProgram. Thread: audio.
    virtual void handleQueuedEvent(const QueuedMidiEvent& event);
    // The queued event `position` places after the oldest. Thread: audio.
    const QueuedMidiEvent& queuedEvent(int32_t position) const {
        return midiQueue[(midiQueueFirst + position) % kMidiQueueSize];
    }

private:
    // Reads tempo and song position from the host, when it reports them. Thread: audio.
    void readHostTime();
};
