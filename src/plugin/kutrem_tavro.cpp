#include "plugin/kutrem_tavro.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "editor/gui_editor.h"
#include "engine/synth_engine.h"
#include "params/parameter_registry.h"
#include "samples/sample_pool.h"
#include "state/default_program.h"
#include "state/program_chunk.h"
#include "util/message_box.h"

namespace {

constexpr uint8_t kProgramChangeStatus = 0xC0;
constexpr uint8_t kStatusKindMask = 0xF0;
constexpr double kSongPositionWrap = 128.0;  // quarter notes

}  // namespace

AudioEffect* createEffectInstance(audioMasterCallback audioMaster) {
    // Nothing may escape to the host: a failed construction is reported as no plug-in.
    try {
        return new kutrem_tavro(audioMaster);
    } catch (...) {
        return nullptr;
    }
}

kutrem_tavro::kutrem_tavro(audioMasterCallback audioMaster) : AudioEffectX(audioMaster, 1, 0) {
    midiQueueCount = 0;
    acquireSamplePool();
    engine = nullptr;
    editor = nullptr;
    if (audioMaster) {
        setNumInputs(kNumInputs);
        setNumOutputs(kNumOutputs);
        canProcessReplacing(true);
        isSynth(true);
        programsAreChunks(true);
        setUniqueID(kUniqueId);
    }
    engine = new SynthEngine();
    // The last record (the hidden save counter) is not shown to the host.
    const int32_t recordCount = engine->registry->size();
    numParams = std::max(recordCount - 1, 0);
    cEffect.numParams = numParams;
    programChunk = std::make_unique<ProgramChunk>(*engine->registry);
    // The editor's base registers it as this plug-in's editor.
    guiEditor* gui = new guiEditor(this);
    editor = gui;
    // Hosts are told of an editor only once it can open a window.
    hasEditor(guiEditor::kCanOpenWindow);
    setChunk(const_cast<uint8_t*>(kDefaultProgramChunk), static_cast<VstInt32>(kDefaultProgramChunkSize), false);
}

kutrem_tavro::~kutrem_tavro() {
    delete engine;
    engine = nullptr;
    programChunk.reset();
    releaseSamplePool();
    // The base destructor deletes the editor.
}

// ---- host operations ----

void kutrem_tavro::resume() { AudioEffectX::resume(); }

void kutrem_tavro::setSampleRate(float rate) {
    AudioEffectX::setSampleRate(rate);
    engine->setEngineSampleRate(rate);
}

void kutrem_tavro::processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) {
    processBlock(inputs, outputs, sampleFrames, false);
}

void kutrem_tavro::process(float** inputs, float** outputs, VstInt32 sampleFrames) {
    processBlock(inputs, outputs, sampleFrames, true);
}

// The parameter operations answer for the numParams parameters the host was told of and for no other
// index (isParameterIndex, which the binary interface checks for the host): the hidden save counter
// after them belongs to the chunk, whose getChunk raises it on another thread.
void kutrem_tavro::setParameter(VstInt32 index, float value) {
    if (!isParameterIndex(index))
        return;
    const float order = engine->FxOrder;
    (*engine->registry)[index].setNormalized(value);
    if (engine->FxOrder != order)
        engine->mapSpareEffectsAhead();  // the change of order writes them on the audio thread
    if (editor)
        static_cast<guiEditor*>(editor)->parameterChanged(index);
}

float kutrem_tavro::getParameter(VstInt32 index) {
    if (!isParameterIndex(index))
        return 0.0f;
    return (*engine->registry)[index].getNormalized();
}

void kutrem_tavro::getParameterName(VstInt32 index, char* text) {
    if (!isParameterIndex(index)) {
        text[0] = 0;
        return;
    }
    (*engine->registry)[index].getIdText(text);
}

void kutrem_tavro::getParameterLabel(VstInt32 index, char* label) {
    if (!isParameterIndex(index)) {
        label[0] = 0;
        return;
    }
    (*engine->registry)[index].getUnitText(label);
}

void kutrem_tavro::getParameterDisplay(VstInt32 index, char* text) {
    if (!isParameterIndex(index)) {
        text[0] = 0;
        return;
    }
    (*engine->registry)[index].getDisplayText(text);
}

VstInt32 kutrem_tavro::getProgram() { return curProgram; }

void kutrem_tavro::setProgram(VstInt32 program) {}

void kutrem_tavro::setProgramName(char* name) {}

void kutrem_tavro::getProgramName(char* name) {
    std::lock_guard<std::recursive_mutex> lock(stateLock);
    programChunk->getProgramName(name);
}

bool kutrem_tavro::getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) {
    getProgramName(text);
    return true;
}

bool kutrem_tavro::copyProgram(VstInt32 destination) { return true; }

void kutrem_tavro::getProgramName64(char* text) {
    std::lock_guard<std::recursive_mutex> lock(stateLock);
    programChunk->getProgramName64(text);
}

void kutrem_tavro::setProgramName64(const char* text) {
    std::lock_guard<std::recursive_mutex> lock(stateLock);
    programChunk->setProgramName64(text);
}

// ---- program chunk ----

VstInt32 kutrem_tavro::getChunk(void** data, bool isPreset) {
    std::lock_guard<std::recursive_mutex> lock(stateLock);
    return programChunk->write(data);
}

void kutrem_tavro::copyPresetChunk(std::vector<uint8_t>& out) {
    constexpr float kStoredSaveCounter = 1.0f;
    std::lock_guard<std::recursive_mutex> lock(stateLock);
    programChunk->writeCopy(out, kStoredSaveCounter);
}

VstInt32 kutrem_tavro::setChunk(void* data, VstInt32 byteSize, bool isPreset) {
    VstInt32 result = -1;
    std::string missing;
    {
        std::lock_guard<std::recursive_mutex> lock(stateLock);
        const float order = engine->FxOrder;
        result = programChunk->read(data, byteSize, isPreset);
        if (result == 1) {
            afterChunkLoad(!isPreset);
            if (engine->FxOrder != order)
                engine->mapSpareEffectsAhead();
        }
        missing = programChunk->takeMissingDependencyMessage();
    }
    // Shown without the lock: a modal box must not hold up a host thread that asks for the chunk.
    if (!missing.empty())
        showMessageBox(missing, kMessageBoxCaption);
    return result;
}

void kutrem_tavro::afterChunkLoad(bool force) {
    programChunk->reapplyValues(force);
    // The editor applies these on its own thread while its window is open, and otherwise records them
    // for its next idle (dropping them if the window is closed when it next opens).
    auto* gui = static_cast<guiEditor*>(editor);
    if (gui) {
        gui->parameterChanged(-1);
        char name[kProgramNameSize + 1];
        getProgramName64(name);
        char caption[kProgramNameSize + 3];
        std::snprintf(caption, sizeof(caption), "*%s*", name);
        gui->setProgramCaption(caption);
    }
    engine->refreshOscillatorSamples();
    engine->prepareWaveTables();
    engine->mapPagesAhead();
}

bool kutrem_tavro::getOutputProperties(VstInt32 index, VstPinProperties* properties) {
    if (index < 0 || index >= kNumOutputs)
        return false;
    std::snprintf(properties->label, sizeof(properties->label), "Tavro %s", index == 0 ? "L" : "R");
    properties->flags = kVstPinIsActive | kVstPinIsStereo;
    return true;
}

bool kutrem_tavro::getEffectName(char* name) {
    std::strcpy(name, "Tavro");
    return true;
}

bool kutrem_tavro::getVendorString(char* text) {
    std::strcpy(text, "Kutrem");
    return true;
}

bool kutrem_tavro::getProductString(char* text) {
    std::strcpy(text, "Kutrem Tavro");
    return true;
}

VstInt32 kutrem_tavro::getVendorVersion() { return kVendorVersion; }

VstInt32 kutrem_tavro::canDo(char* text) {
    if (std::strcmp(text, "receiveVstEvents") == 0 || std::strcmp(text, "receiveVstMidiEvent") == 0)
        return 1;
    return -1;
}

VstPlugCategory kutrem_tavro::getPlugCategory() { return kPlugCategSynth; }

// ---- MIDI queue and block processing ----

// A host may send any number of events before a block; the queue holds kMidiQueueSize of them. When it is
// full, its oldest event acts at once, as an event at the very start of the coming block would (a piece
// of no frames, then the event): nothing is lost, not a note-off among thousands, the order stays, and
// the newest events keep their offsets.
VstInt32 kutrem_tavro::processEvents(VstEvents* events) {
    for (VstInt32 i = 0; i < events->numEvents; ++i) {
        const VstEvent* event = vstEventSlots(events)[i];
        if (!event || event->type != kVstMidiType)
            continue;
        if (midiQueueCount >= kMidiQueueSize) {
            renderPiece(nullptr, nullptr, 0, false);
            const QueuedMidiEvent oldest = midiQueue[midiQueueFirst];
            midiQueueFirst = (midiQueueFirst + 1) % kMidiQueueSize;
            --midiQueueCount;
            handleQueuedEvent(oldest);
        }
        const VstMidiEvent* midi = reinterpret_cast<const VstMidiEvent*>(event);
        QueuedMidiEvent& entry = midiQueue[(midiQueueFirst + midiQueueCount) % kMidiQueueSize];
        entry.deltaFrames = midi->deltaFrames;
        entry.status = static_cast<uint8_t>(midi->midiData[0]);
        entry.data1 = static_cast<uint8_t>(midi->midiData[1]);
        entry.data2 = static_cast<uint8_t>(midi->midiData[2]);
        // Offsets never go back: an event is not handled before one that arrived earlier.
        if (midiQueueCount > 0)
            entry.deltaFrames = std::max(entry.deltaFrames, queuedEvent(midiQueueCount - 1).deltaFrames);
        ++midiQueueCount;
    }
    return 1;
}

void kutrem_tavro::readHostTime() {
    const VstTimeInfo* time = getTimeInfo(kTimeInfoRequest);
    if (!time)
        return;
    // A tempo that is not a positive finite number would stall or break everything timed by it.
    const float tempo = static_cast<float>(time->tempo);
    if (std::isfinite(tempo) && tempo > 0.0f)
        engine->tempo = tempo;
    const double ppq = time->ppqPos;
    if (std::isfinite(ppq))
        engine->songPosition = static_cast<float>(ppq - std::trunc(ppq / kSongPositionWrap) * kSongPositionWrap);
}

void kutrem_tavro::renderPiece(float* left, float* right, int32_t frames, bool accumulate) {
    engine->renderBlock(left, right, frames, accumulate);
}

void kutrem_tavro::handleQueuedEvent(const QueuedMidiEvent& event) {
    if ((event.status & kStatusKindMask) == kProgramChangeStatus)
        setProgram(event.data1);
    else
        engine->handleMidiEvent(event.status, event.data1, event.data2);
}

void kutrem_tavro::processBlock(float** inputs, float** outputs, VstInt32 sampleFrames, bool accumulate) {
    if (sampleFrames == 0)
        return;  // the queued events wait for the next block
    // An offline render does not keep time: its blocks wait for the sample maps the program chose, so
    // that an exported project has its samples from the first note. In real time nothing waits.
    if (engine->hasPendingSampleMaps() && getCurrentProcessLevel() == kVstProcessLevelOffline)
        engine->waitForSampleMaps(kOfflineSampleWaitMs);
    readHostTime();
    float* left = outputs[0];
    float* right = outputs[1];
    int64_t done = 0;
    int64_t remaining = sampleFrames;
    int32_t next = 0;
    do {
        int64_t length = remaining;
        if (next < midiQueueCount)
            length = std::min<int64_t>(remaining, int64_t{queuedEvent(next).deltaFrames} - done);
        if (length < 0) {
            // Only a first offset below 0 gets here: the block is dropped with its events. The host's
            // buffers still get silence rather than whatever they held.
            midiQueueFirst = 0;
            midiQueueCount = 0;
            if (!accumulate && sampleFrames > 0) {
                std::fill(outputs[0], outputs[0] + sampleFrames, 0.0f);
                std::fill(outputs[1], outputs[1] + sampleFrames, 0.0f);
            }
            return;
        }
        renderPiece(left, right, static_cast<int32_t>(length), accumulate);
        done += length;
        left += length;
        right += length;
        remaining -= length;
        if (next < midiQueueCount && done == queuedEvent(next).deltaFrames)
            handleQueuedEvent(queuedEvent(next++));
    } while (remaining > 0);
    // Events at or beyond the block's end act after it.
    while (next < midiQueueCount)
        handleQueuedEvent(queuedEvent(next++));
    midiQueueFirst = 0;
    midiQueueCount = 0;
}
