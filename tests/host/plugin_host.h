#pragma once
// A small VST 2.4 host for tests and the render tool: loads a plug-in module (dlopen, or LoadLibraryW on
// Windows), calls its `main` entry, and drives the plug-in only through the effect record and its
// dispatcher, in the order real hosts use. It answers the plug-in's host callback (version 2400, time information with a settable tempo and
// position) and logs every callback opcode.
//
// Thread: one host object is used from one thread at a time; the tests use it like a host whose audio
// thread is the calling thread.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "vst/vst_abi.h"

class PluginHost {
public:
    static constexpr int32_t kMaxEvents = 4096;
    static constexpr int32_t kMaxSysexEvents = 64;
    static constexpr int32_t kCallbackOpcodes = 64;
    static constexpr int32_t kStringBufferSize = 256;

    // Loads the module and creates one plug-in. hostVersion is what the callback answers to
    // audioMasterVersion. Returns null and fills error when the module, its entry or its record is missing
    // or wrong.
    static std::unique_ptr<PluginHost> load(const std::string& modulePath, std::string& error,
                                            int32_t hostVersion = kVstVersion);
    ~PluginHost();

    PluginHost(const PluginHost&) = delete;
    PluginHost& operator=(const PluginHost&) = delete;

    AEffect* effect() const { return plugin; }
    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr,
                       float opt = 0.0f);

    // Sample rate, block size, open, switch on (resume), start processing.
    void start(float sampleRate, int32_t blockSize);
    // Stop processing, switch off (suspend).
    void stop();
    bool isRunning() const { return running; }
    float sampleRate() const { return rate; }
    int32_t blockSize() const { return maxBlock; }

    // A text answer of a string opcode (the buffer is pre-filled so overruns show).
    std::string getString(VstInt32 opcode, VstInt32 index = 0);
    float getParameter(VstInt32 index);
    void setParameter(VstInt32 index, float value);

    // Events for the next sendEvents, in the order added.
    void addMidiEvent(int32_t deltaFrames, uint8_t status, uint8_t data1, uint8_t data2);
    void addSysexEvent(int32_t deltaFrames, const std::vector<uint8_t>& bytes);
    int32_t pendingEventCount() const { return eventCount; }
    // effProcessEvents with every added event (also with none), then forgets them. Returns the answer.
    VstIntPtr sendEvents();
    // Renders one block through the record's processReplacing (outputs overwritten) or process (added).
    void processReplacing(float* left, float* right, int32_t frames);
    void processAccumulating(float* left, float* right, int32_t frames);

    // The time information the callback hands out.
    VstTimeInfo& timeInfo() { return time; }
    void setTempo(double bpm);
    void setPpqPosition(double quarterNotes);
    // When off, audioMasterGetTime answers null.
    void setTimeInfoAvailable(bool available) { timeAvailable = available; }
    // The answer to audioMasterGetCurrentProcessLevel (0 unknown, 4 offline).
    void setProcessLevel(VstInt32 level) { processLevel = level; }

    // Callback log.
    int32_t callbackCount(VstInt32 opcode) const;
    VstIntPtr lastTimeRequestMask() const { return lastTimeMask; }
    struct AutomationCall {
        int32_t index;
        float value;
    };
    const std::vector<AutomationCall>& automationCalls() const { return automation; }
    // What the editor tells the host of a user's changes, in the order it came, each with the thread
    // that called: audioMasterAutomate (with its value), audioMasterBeginEdit and audioMasterEndEdit, each
    // with its parameter index, and while recordTimeRequests is on, audioMasterGetTime (with the fields
    // asked for). The calling thread writes the log: read it while the plug-in calls nothing back.
    struct EditCall {
        VstInt32 opcode;
        int32_t index;
        float value;
        VstIntPtr mask;  // audioMasterGetTime's kVst...Valid bits
        std::thread::id thread;
    };
    const std::vector<EditCall>& editCalls() const { return edits; }
    void clearEditCalls() { edits.clear(); }
    // Off at first: the audio thread asks for the time at every block, and the log would allocate there.
    void recordTimeRequests(bool on) { timeRequestsRecorded = on; }

    // Closes the plug-in (effClose); the record is not touched afterwards. The destructor does it too.
    void closePlugin();

private:
    PluginHost() = default;
    static VstIntPtr VSTCALLBACK callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                          void* ptr, float opt);
    VstIntPtr answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    void* library = nullptr;
    AEffect* plugin = nullptr;
    int32_t masterVersion = kVstVersion;
    bool running = false;
    float rate = 44100.0f;
    int32_t maxBlock = 512;

    VstTimeInfo time{};
    bool timeAvailable = true;
    std::atomic<VstInt32> processLevel{kVstProcessLevelUnknown};
    std::atomic<VstIntPtr> lastTimeMask{0};
    std::array<std::atomic<int32_t>, kCallbackOpcodes> callbacks{};
    std::vector<AutomationCall> automation;
    std::vector<EditCall> edits;
    std::atomic<bool> timeRequestsRecorded{false};

    // Event storage, made once so that sending events allocates nothing.
    std::vector<VstMidiEvent> midiEvents = std::vector<VstMidiEvent>(kMaxEvents);
    std::vector<VstMidiSysexEvent> sysexEvents = std::vector<VstMidiSysexEvent>(kMaxSysexEvents);
    std::vector<std::vector<uint8_t>> sysexBytes = std::vector<std::vector<uint8_t>>(kMaxSysexEvents);
    std::vector<unsigned char> eventList =
        std::vector<unsigned char>(sizeof(VstEvents) + sizeof(VstEvent*) * kMaxEvents);
    int32_t eventCount = 0;
    int32_t midiCount = 0;
    int32_t sysexCount = 0;
};
