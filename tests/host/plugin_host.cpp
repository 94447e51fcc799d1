/*
 * Loads a VST 2 module, calls its main entry with a static callback, and drives the returned
 * effect record. The callback finds its PluginHost through the record's resvd1 field, or through
 * the thread-local loadingHost while main is still running. start and stop send the setup and
 * processing opcodes in a fixed order. Events are gathered into storage made once and are handed
 * over in one effProcessEvents by sendEvents. answer counts every callback and logs time requests,
 * automation and edits.
 */
#include "host/plugin_host.h"
#include "host/vst_event_list.h"

#ifdef _WIN32
#include "os/os_win32.h"
#else
#include <dlfcn.h>
#endif

#include <cstring>

namespace {

#ifdef _WIN32
// The module by its UTF-8 path through the wide interface, as hosts load modules from any folder.
void* openModule(const std::string& path, std::string& reason) {
    HMODULE module = LoadLibraryW(osWideText(path).c_str());
    // The numeric Windows error code is the only reason given.
    if (!module) reason = "LoadLibrary error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(module);
}
void* findEntry(void* module, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(module), name));
}
void closeModule(void* module) { FreeLibrary(static_cast<HMODULE>(module)); }
#else
void* openModule(const std::string& path, std::string& reason) {
    // RTLD_NOW resolves every symbol at load, so unresolved ones fail here; RTLD_LOCAL keeps the
    // module's symbols out of the global namespace.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!module) {
        // dlerror can return null, hence the fallback text.
        const char* text = dlerror();
        reason = text ? text : "unknown reason";
    }
    return module;
}
void* findEntry(void* module, const char* name) { return dlsym(module, name); }
void closeModule(void* module) { dlclose(module); }
#endif

using EntryProc = AEffect* (*)(audioMasterCallback);

constexpr double kDefaultTempo = 120.0;
constexpr int32_t kDefaultTimeSignature = 4;
constexpr char kStringFill = '\x7f';

// The host being loaded: the plug-in may call back from inside its entry, before resvd1 is set.
thread_local PluginHost* loadingHost = nullptr;

}  // namespace

std::unique_ptr<PluginHost> PluginHost::load(const std::string& modulePath, std::string& error,
                                             int32_t hostVersion) {
    // The constructor is private, so make_unique cannot be used.
    std::unique_ptr<PluginHost> host(new PluginHost());
    host->masterVersion = hostVersion;
    host->time.sampleRate = host->rate;
    host->time.tempo = kDefaultTempo;
    host->time.timeSigNumerator = kDefaultTimeSignature;
    host->time.timeSigDenominator = kDefaultTimeSignature;
    host->time.flags = kVstTempoValid | kVstPpqPosValid | kVstTimeSigValid | kVstTransportPlaying;

    std::string reason;
    host->library = openModule(modulePath, reason);
    // Returning null destroys host. With library or plugin still null, the destructor closes and
    // dispatches nothing.
    if (!host->library) {
        error = "cannot load " + modulePath + ": " + reason;
        return nullptr;
    }
    auto entry = reinterpret_cast<EntryProc>(findEntry(host->library, "main"));
    if (!entry) {
        error = "no entry 'main' in " + modulePath;
        return nullptr;
    }
    // Set only around the entry call, so callbacks made from inside main reach this host before
    // resvd1 is set.
    loadingHost = host.get();
    AEffect* effect = entry(&PluginHost::callback);
    loadingHost = nullptr;
    if (!effect) {
        error = "the entry made no plug-in";
        return nullptr;
    }
    if (effect->magic != kEffectMagic) {
        error = "wrong magic in the effect record";
        return nullptr;
    }
    // From here on, callback finds the host through the record.
    effect->resvd1 = reinterpret_cast<VstIntPtr>(host.get());
    host->plugin = effect;
    return host;
}

// The plug-in is closed before its module is unloaded, since its code lives there.
PluginHost::~PluginHost() {
    closePlugin();
    if (library)
        closeModule(library);
}

// Stops a running plug-in before effClose; clearing plugin makes later calls no-ops.
void PluginHost::closePlugin() {
    if (!plugin)
        return;
    if (running)
        stop();
    dispatch(effClose);
    plugin = nullptr;
}

// Needs a loaded plug-in that has not been closed.
VstIntPtr PluginHost::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    return plugin->dispatcher(plugin, opcode, index, value, ptr, opt);
}

// Stores rate and block size first, because the callback answers audioMasterGetSampleRate and
// audioMasterGetBlockSize from them during these calls.
void PluginHost::start(float sampleRate, int32_t blockSize) {
    rate = sampleRate;
    maxBlock = blockSize;
    time.sampleRate = sampleRate;
    dispatch(effSetSampleRate, 0, 0, nullptr, sampleRate);
    dispatch(effSetBlockSize, 0, blockSize);
    dispatch(effOpen);
    dispatch(effMainsChanged, 0, 1);
    dispatch(effStartProcess);
    running = true;
}

void PluginHost::stop() {
    dispatch(effStopProcess);
    dispatch(effMainsChanged, 0, 0);
    running = false;
}

// The final 0 caps the result at 255 bytes whatever the plug-in writes inside the buffer;
// unwritten bytes show as the fill character.
std::string PluginHost::getString(VstInt32 opcode, VstInt32 index) {
    char buffer[kStringBufferSize];
    std::memset(buffer, kStringFill, sizeof(buffer));
    buffer[kStringBufferSize - 1] = 0;
    dispatch(opcode, index, 0, buffer);
    return std::string(buffer);
}

float PluginHost::getParameter(VstInt32 index) { return plugin->getParameter(plugin, index); }

void PluginHost::setParameter(VstInt32 index, float value) { plugin->setParameter(plugin, index, value); }

// Once kMaxEvents events are pending, further events are dropped silently. The event is stored in
// midiEvents and its pointer goes into the next slot of the VstEvents list.
void PluginHost::addMidiEvent(int32_t deltaFrames, uint8_t status, uint8_t data1, uint8_t data2) {
    if (eventCount >= kMaxEvents || midiCount >= kMaxEvents)
        return;
    VstMidiEvent& event = midiEvents[midiCount++];
    event = VstEventList::midiEvent(deltaFrames, status, data1, data2);
    vstEventSlots(reinterpret_cast<VstEvents*>(eventList.data()))[eventCount++] = reinterpret_cast<VstEvent*>(&event);
}

void PluginHost::addSysexEvent(int32_t deltaFrames, const std::vector<uint8_t>& bytes) {
    if (eventCount >= kMaxEvents || sysexCount >= kMaxSysexEvents)
        return;
    // The bytes are copied into this slot's vector, and sysexDump points into it until a later
    // addSysexEvent reuses the slot.
    sysexBytes[sysexCount] = bytes;
    VstMidiSysexEvent& event = sysexEvents[sysexCount];
    std::memset(&event, 0, sizeof(event));
    event.type = kVstSysExType;
    event.byteSize = sizeof(VstMidiSysexEvent);
    event.deltaFrames = deltaFrames;
    event.dumpBytes = static_cast<VstInt32>(bytes.size());
    event.sysexDump = reinterpret_cast<char*>(sysexBytes[sysexCount].data());
    ++sysexCount;
    vstEventSlots(reinterpret_cast<VstEvents*>(eventList.data()))[eventCount++] = reinterpret_cast<VstEvent*>(&event);
}

VstIntPtr PluginHost::sendEvents() {
    auto* list = reinterpret_cast<VstEvents*>(eventList.data());
    // numEvents is written only at send time. Resetting the counters after the dispatch lets the
    // next block start filling from slot 0.
    list->numEvents = eventCount;
    list->reserved = 0;
    const VstIntPtr result = dispatch(effProcessEvents, 0, 0, list);
    eventCount = 0;
    midiCount = 0;
    sysexCount = 0;
    return result;
}

void PluginHost::processReplacing(float* left, float* right, int32_t frames) {
    float* outputs[2] = {left, right};
    plugin->processReplacing(plugin, nullptr, outputs, frames);
    // Advances the position by the block, no inputs being passed; callers that set samplePos
    // before each block overwrite it.
    time.samplePos += frames;
}

void PluginHost::processAccumulating(float* left, float* right, int32_t frames) {
    float* outputs[2] = {left, right};
    plugin->process(plugin, nullptr, outputs, frames);
    time.samplePos += frames;
}

void PluginHost::setTempo(double bpm) { time.tempo = bpm; }

void PluginHost::setPpqPosition(double quarterNotes) { time.ppqPos = quarterNotes; }

int32_t PluginHost::callbackCount(VstInt32 opcode) const {
    if (opcode < 0 || opcode >= kCallbackOpcodes)
        return 0;
    return callbacks[static_cast<size_t>(opcode)].load();
}

// With no host from either source, only audioMasterVersion gets an answer, kVstVersion.
VstIntPtr VSTCALLBACK PluginHost::callback(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                           void* ptr, float opt) {
    PluginHost* host = nullptr;
    if (effect && effect->resvd1)
        host = reinterpret_cast<PluginHost*>(effect->resvd1);
    else
        host = loadingHost;
    if (!host)
        return opcode == audioMasterVersion ? kVstVersion : 0;
    return host->answer(opcode, index, value, ptr, opt);
}

VstIntPtr PluginHost::answer(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    // Opcodes outside 0 to kCallbackOpcodes - 1 are answered but not counted.
    if (opcode >= 0 && opcode < kCallbackOpcodes)
        ++callbacks[static_cast<size_t>(opcode)];
    switch (opcode) {
    case audioMasterVersion:
        return masterVersion;
    case audioMasterGetTime:
        // value holds the kVst...Valid bits the plug-in asked for.
        lastTimeMask = value;
        if (timeRequestsRecorded)
            edits.push_back({opcode, index, 0.0f, value, std::this_thread::get_id()});
        // A pointer to the host's own time record, or 0 when time information is switched off.
        return timeAvailable ? reinterpret_cast<VstIntPtr>(&time) : 0;
    case audioMasterAutomate:
        automation.push_back({index, opt});
        edits.push_back({opcode, index, opt, 0, std::this_thread::get_id()});
        return 0;
    case audioMasterGetSampleRate:
        return static_cast<VstIntPtr>(rate);
    case audioMasterGetBlockSize:
        return maxBlock;
    case audioMasterBeginEdit:
    case audioMasterEndEdit:
        edits.push_back({opcode, index, 0.0f, 0, std::this_thread::get_id()});
        return 1;
    case audioMasterWantMidi:
        return 1;
    case audioMasterGetCurrentProcessLevel:
        return processLevel;
    default:
        return 0;
    }
}
