/*
 * Connects the host's C calls to the plug-in's virtual operations. The constructor fills the
 * effect record with the trampolines below and a pointer back to the instance. Each trampoline
 * recovers the instance from that pointer, drops parameter indexes the host was not told of, and
 * turns any exception into a failed answer. AudioEffectX::dispatcher handles the version 2 opcodes
 * and hands every other opcode to AudioEffect::dispatcher. Flags change only through setFlag, so
 * derived constructors declare their capabilities after the base constructor has zeroed the
 * record.
 */
#include "vst/audio_effect.h"

#include <cstring>

#include "vst/aeff_gui_editor.h"

namespace {

constexpr float kDefaultIoRatio = 1.0f;

// Null for a null record, and also for one whose object is still null.
AudioEffect* instanceOf(AEffect* effect) { return effect ? static_cast<AudioEffect*>(effect->object) : nullptr; }

// The dispatcher opcodes whose index names a parameter.
bool takesParameterIndex(VstInt32 opcode) {
    switch (opcode) {
    case effGetParamLabel:
    case effGetParamDisplay:
    case effGetParamName:
    case effCanBeAutomated:
    case effString2Parameter:
    case effGetParameterProperties:
        return true;
    default:
        return false;
    }
}

// The answer to a parameter opcode whose index names no parameter: 0, and for a text request an empty
// text (a host may show its buffer whatever we answer); nothing is set and no record is filled.
VstIntPtr answerNoParameter(VstInt32 opcode, void* ptr) {
    const bool text = opcode == effGetParamLabel || opcode == effGetParamDisplay || opcode == effGetParamName;
    if (text && ptr != nullptr)
        static_cast<char*>(ptr)[0] = 0;
    return 0;
}

// No C++ exception may leave the binary interface: a host written in another language (or built with
// another compiler) cannot catch it and aborts. A call that throws (std::bad_alloc, say) answers as a
// failed call.
//
// The host's parameter indexes are checked here, once for every call that takes one (these three
// entries): the plug-in's operations see only the parameters the host was told of. Records a plug-in
// keeps past numParams (a hidden counter, say) are not the host's to read or write.
VstIntPtr VSTCALLBACK dispatchProc(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr,
                                   float opt) {
    try {
        AudioEffect* instance = instanceOf(effect);
        if (!instance)
            return 0;
        // Example: with numParams 4, effGetParamName at index 4 writes an empty name and returns 0
        // without reaching getParameterName. effCanBeAutomated at index -1 answers 0 rather than
        // the default true.
        if (takesParameterIndex(opcode) && !instance->isParameterIndex(index))
            return answerNoParameter(opcode, ptr);
        // After effClose the instance no longer exists; nothing here reads it again.
        return instance->dispatcher(opcode, index, value, ptr, opt);
    } catch (...) {
        return 0;
    }
}

void VSTCALLBACK processProc(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames) {
    try {
        if (AudioEffect* instance = instanceOf(effect))
            instance->process(inputs, outputs, sampleFrames);
    } catch (...) {
    }
}

void VSTCALLBACK processReplacingProc(AEffect* effect, float** inputs, float** outputs, VstInt32 sampleFrames) {
    try {
        if (AudioEffect* instance = instanceOf(effect))
            instance->processReplacing(inputs, outputs, sampleFrames);
    } catch (...) {
    }
}

void VSTCALLBACK setParameterProc(AEffect* effect, VstInt32 index, float value) {
    try {
        AudioEffect* instance = instanceOf(effect);
        // An index outside 0..numParams-1 is dropped without calling the plug-in.
        if (instance && instance->isParameterIndex(index))
            instance->setParameter(index, value);
    } catch (...) {
    }
}

float VSTCALLBACK getParameterProc(AEffect* effect, VstInt32 index) {
    try {
        AudioEffect* instance = instanceOf(effect);
        return instance && instance->isParameterIndex(index) ? instance->getParameter(index) : 0.0f;
    } catch (...) {
        return 0.0f;
    }
}

// Sets or clears only the given bits and leaves every other flag as it was.
void setFlag(AEffect& effect, VstInt32 flag, bool state) {
    if (state)
        effect.flags |= flag;
    else
        effect.flags &= ~flag;
}

}  // namespace

// ---- AudioEffect ----

AudioEffect::AudioEffect(audioMasterCallback master, VstInt32 programs, VstInt32 params)
    : audioMaster(master), numPrograms(programs), numParams(params) {
    // Zeroing first leaves every field not set below, such as uniqueID, initialDelay and flags, at
    // 0 until the derived constructor declares it.
    std::memset(&cEffect, 0, sizeof(cEffect));
    cEffect.magic = kEffectMagic;
    cEffect.dispatcher = dispatchProc;
    cEffect.process = processProc;
    cEffect.setParameter = setParameterProc;
    cEffect.getParameter = getParameterProc;
    cEffect.numPrograms = programs;
    cEffect.numParams = params;
    // Defaults; a derived constructor sets its own counts with setNumInputs and setNumOutputs.
    cEffect.numInputs = 1;
    cEffect.numOutputs = 2;
    cEffect.ioRatio = kDefaultIoRatio;
    // instanceOf reads this back to route each host call to this instance.
    cEffect.object = this;
    cEffect.version = 1;
    // The entry is installed from the start, but the record reports it usable only after
    // canProcessReplacing sets effFlagsCanReplacing.
    cEffect.processReplacing = processReplacingProc;
}

// The editor's own destructor then deletes its frame.
AudioEffect::~AudioEffect() {
    delete editor;
    editor = nullptr;
}

void AudioEffect::canProcessReplacing(bool state) { setFlag(cEffect, effFlagsCanReplacing, state); }

void AudioEffect::programsAreChunks(bool state) { setFlag(cEffect, effFlagsProgramChunks, state); }

void AudioEffect::hasEditor(bool state) { setFlag(cEffect, effFlagsHasEditor, state); }

void AudioEffect::setEditor(AEffGUIEditor* newEditor) {
    editor = newEditor;
    // The has-editor flag follows the pointer, so a null editor clears it.
    hasEditor(newEditor != nullptr);
}

VstInt32 AudioEffect::getMasterVersion() {
    if (!audioMaster)
        return 0;
    return static_cast<VstInt32>(audioMaster(&cEffect, audioMasterVersion, 0, 0, nullptr, 0.0f));
}

void AudioEffect::setParameterAutomated(VstInt32 index, float value) {
    // The plug-in's own value is set first; the host then receives the same index, with the value
    // in opt.
    setParameter(index, value);
    if (audioMaster)
        audioMaster(&cEffect, audioMasterAutomate, index, 0, nullptr, value);
}

VstIntPtr AudioEffect::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effOpen:
        open();
        return 0;
    case effClose:
        close();
        // Only the return follows, since no member may be touched after this.
        delete this;  // the host never touches the record again
        return 0;
    case effSetProgram:
        // A program number outside 0..numPrograms-1 is ignored; with numPrograms 0, every request
        // is ignored.
        if (value >= 0 && value < numPrograms)
            setProgram(static_cast<VstInt32>(value));
        return 0;
    case effGetProgram:
        return getProgram();
    case effSetProgramName:
        if (text)
            setProgramName(text);
        return 0;
    case effGetProgramName:
        if (text)
            getProgramName(text);
        return 0;
    case effGetParamLabel:
        if (text)
            getParameterLabel(index, text);
        return 0;
    case effGetParamDisplay:
        if (text)
            getParameterDisplay(index, text);
        return 0;
    case effGetParamName:
        if (text)
            getParameterName(index, text);
        return 0;
    // The sample rate comes in opt and the block size in value, narrowed to VstInt32.
    case effSetSampleRate:
        setSampleRate(opt);
        return 0;
    case effSetBlockSize:
        setBlockSize(static_cast<VstInt32>(value));
        return 0;
    case effSetBlockSizeAndSampleRate:
        setBlockSize(static_cast<VstInt32>(value));
        setSampleRate(opt);
        return 0;
    case effMainsChanged:
        // A nonzero value switches the plug-in on through resume, zero switches it off through
        // suspend.
        if (value)
            resume();
        else
            suspend();
        return 0;
    case effEditGetRect: {
        ERect** rect = static_cast<ERect**>(ptr);
        // The host's pointer is cleared first, so it holds null whenever the answer is 0.
        if (!rect)
            return 0;
        *rect = nullptr;
        return editor && editor->getRect(rect) ? 1 : 0;
    }
    case effEditOpen:
        // ptr is the host's parent window; the base editor's open answers 1 only when it is
        // non-null.
        return editor && editor->open(ptr) ? 1 : 0;
    case effEditClose:
        if (editor)
            editor->close();
        return 0;
    case effEditIdle:
        if (editor)
            editor->idle();
        return 0;
    case effEditKeyDown:
    case effEditKeyUp: {
        if (!editor)
            return 0;
        // index, value and opt fill the key code's fields in their declared order, with value and
        // opt narrowed to unsigned char.
        VstKeyCode key{index, static_cast<unsigned char>(value), static_cast<unsigned char>(opt)};
        const bool used = opcode == effEditKeyDown ? editor->onKeyDown(key) : editor->onKeyUp(key);
        return used ? 1 : 0;
    }
    case effIdentify:
        return kEffectIdentify;
    case effGetChunk:
        // A nonzero index asks for one program rather than the whole bank. getChunk writes the
        // buffer's address through ptr and returns its size.
        return ptr ? getChunk(static_cast<void**>(ptr), index != 0) : 0;
    case effSetChunk:
        // value carries the chunk's size in bytes.
        return ptr ? setChunk(ptr, static_cast<VstInt32>(value), index != 0) : 0;
    case effCanBeAutomated:
        // Reached through dispatchProc only with an index the host was told of.
        return canParameterBeAutomated(index) ? 1 : 0;
    case effString2Parameter:
        return text && string2parameter(index, text) ? 1 : 0;
    default:
        return 0;
    }
}

// ---- AudioEffectX ----

AudioEffectX::AudioEffectX(audioMasterCallback master, VstInt32 programs, VstInt32 params)
    : AudioEffect(master, programs, params) {}

AudioEffectX::~AudioEffectX() = default;

void AudioEffectX::resume() {
    // Each switch-on of a plug-in flagged by isSynth asks for events again. isSynth must therefore
    // be called before the host's first effMainsChanged.
    if (cEffect.flags & effFlagsIsSynth)
        wantEvents();
}

void AudioEffectX::isSynth(bool state) { setFlag(cEffect, effFlagsIsSynth, state); }

VstPlugCategory AudioEffectX::getPlugCategory() {
    // Only the synth flag decides the category; every other plug-in reports unknown.
    return (cEffect.flags & effFlagsIsSynth) ? kPlugCategSynth : kPlugCategUnknown;
}

VstTimeInfo* AudioEffectX::getTimeInfo(VstInt32 filter) {
    if (!audioMaster)
        return nullptr;
    // filter goes in the value argument. The host's return value is taken as its time record, null
    // when it has none.
    return reinterpret_cast<VstTimeInfo*>(audioMaster(&cEffect, audioMasterGetTime, 0, filter, nullptr, 0.0f));
}

VstInt32 AudioEffectX::getCurrentProcessLevel() {
    if (!audioMaster)
        return kVstProcessLevelUnknown;
    return static_cast<VstInt32>(audioMaster(&cEffect, audioMasterGetCurrentProcessLevel, 0, 0, nullptr, 0.0f));
}

bool AudioEffectX::beginEdit(VstInt32 index) {
    // False without a host, and also when the host answers 0.
    return audioMaster && audioMaster(&cEffect, audioMasterBeginEdit, index, 0, nullptr, 0.0f) != 0;
}

bool AudioEffectX::endEdit(VstInt32 index) {
    return audioMaster && audioMaster(&cEffect, audioMasterEndEdit, index, 0, nullptr, 0.0f) != 0;
}

bool AudioEffectX::updateDisplay() {
    return audioMaster && audioMaster(&cEffect, audioMasterUpdateDisplay, 0, 0, nullptr, 0.0f) != 0;
}

void AudioEffectX::wantEvents(VstInt32 filter) {
    if (audioMaster)
        audioMaster(&cEffect, audioMasterWantMidi, 0, filter, nullptr, 0.0f);
}

// Opcodes not listed here go to the base dispatcher in the default case.
VstIntPtr AudioEffectX::dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
    char* text = static_cast<char*>(ptr);
    switch (opcode) {
    case effProcessEvents:
        return ptr ? processEvents(static_cast<VstEvents*>(ptr)) : 0;
    case effGetProgramNameIndexed:
        // The host's value is the category and its index the program number, handed over in that
        // order.
        return text && getProgramNameIndexed(static_cast<VstInt32>(value), index, text) ? 1 : 0;
    case effCopyProgram:
        return copyProgram(index) ? 1 : 0;
    case effGetInputProperties:
        return ptr && getInputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetOutputProperties:
        return ptr && getOutputProperties(index, static_cast<VstPinProperties*>(ptr)) ? 1 : 0;
    case effGetPlugCategory:
        return getPlugCategory();
    case effSetBypass:
        return setBypass(value != 0) ? 1 : 0;
    case effGetEffectName:
        return text && getEffectName(text) ? 1 : 0;
    case effGetVendorString:
        return text && getVendorString(text) ? 1 : 0;
    case effGetProductString:
        return text && getProductString(text) ? 1 : 0;
    case effGetVendorVersion:
        return getVendorVersion();
    case effCanDo:
        // canDo's 1, -1 or 0 goes back unchanged.
        return text ? canDo(text) : 0;
    case effGetTailSize:
        return getGetTailSize();
    case effGetParameterProperties:
        return ptr && getParameterProperties(index, static_cast<VstParameterProperties*>(ptr)) ? 1 : 0;
    case effGetVstVersion:
        return getVstVersion();
    case effGetCurrentMidiProgram:
        // Always -1, whatever the plug-in.
        return -1;
    case effBeginSetProgram:
        return beginSetProgram() ? 1 : 0;
    case effEndSetProgram:
        return endSetProgram() ? 1 : 0;
    case effStartProcess:
        return startProcess();
    case effStopProcess:
        return stopProcess();
    default:
        return AudioEffect::dispatcher(opcode, index, value, ptr, opt);
    }
}
