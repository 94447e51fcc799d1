#pragma once
// Our plug-in side of the VST 2.4 interface: the bases `AudioEffect` and `AudioEffectX` that own the
// effect record handed to the host and turn the host's dispatcher calls into virtual operations.
//
// Threads, as hosts use them: `processReplacing`, `process` and `processEvents` come from the host's
// audio thread; everything else (parameters, chunks, programs, sample rate, editor) from the host's
// other threads. The base itself keeps no state that the two share but plain fields written before
// processing starts.

#include "vst/vst_abi.h"

class AEffGUIEditor;

class AudioEffect {
public:
    // Thread: host. Fills the effect record; the plug-in's constructor then sets its counts and flags.
    AudioEffect(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
    // Deletes the editor object, when there is one.
    virtual ~AudioEffect();

    AudioEffect(const AudioEffect&) = delete;
    AudioEffect& operator=(const AudioEffect&) = delete;

    // The record handed to the host; its `object` field points back at this instance.
    AEffect* getAeffect() { return &cEffect; }

    // Maps one dispatcher call to the virtual operations below. effClose deletes this instance.
    // Thread: whichever thread the host calls the opcode from.
    virtual VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt);

    // ---- life cycle ----
    virtual void open() {}
    virtual void close() {}
    virtual void suspend() {}
    virtual void resume() {}

    // ---- processing (Thread: audio) ----
    virtual void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) = 0;
    // The older accumulating call: adds to the outputs. Does nothing unless the plug-in overrides it.
    virtual void process(float** inputs, float** outputs, VstInt32 sampleFrames) {}

    // ---- parameters (Thread: host/editor) ----
    // Whether index names one of the numParams parameters the host was told of. The binary interface
    // hands the operations below (and every dispatcher opcode whose index is a parameter) no other index:
    // for any other it answers as for a parameter that does not exist (nothing set, 0, an empty text).
    bool isParameterIndex(VstInt32 index) const { return index >= 0 && index < numParams; }
    virtual void setParameter(VstInt32 index, float value) {}
    virtual float getParameter(VstInt32 index) { return 0.0f; }
    virtual void getParameterLabel(VstInt32 index, char* label) { label[0] = 0; }
    virtual void getParameterDisplay(VstInt32 index, char* text) { text[0] = 0; }
    virtual void getParameterName(VstInt32 index, char* text) { text[0] = 0; }
    virtual bool canParameterBeAutomated(VstInt32 index) { return true; }
    virtual bool string2parameter(VstInt32 index, char* text) { return false; }

    // ---- programs and chunks (Thread: host/editor) ----
    virtual VstInt32 getProgram() { return curProgram; }
    virtual void setProgram(VstInt32 program) { curProgram = program; }
    virtual void setProgramName(char* name) {}
    virtual void getProgramName(char* name) { name[0] = 0; }
    // Writes the address of a buffer the plug-in keeps alive into *data; returns its size in bytes.
    virtual VstInt32 getChunk(void** data, bool isPreset = false) { return 0; }
    virtual VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset = false) { return 0; }

    // ---- setup (Thread: host; hosts send both before effOpen as well) ----
    virtual void setSampleRate(float rate) { sampleRate = rate; }
    virtual void setBlockSize(VstInt32 size) { blockSize = size; }

    // ---- what the plug-in declares about itself (call from the constructor) ----
    virtual void setUniqueID(VstInt32 id) { cEffect.uniqueID = id; }
    virtual void setNumInputs(VstInt32 inputs) { cEffect.numInputs = inputs; }
    virtual void setNumOutputs(VstInt32 outputs) { cEffect.numOutputs = outputs; }
    virtual void canProcessReplacing(bool state = true);
    virtual void programsAreChunks(bool state = true);
    virtual void setInitialDelay(VstInt32 delay) { cEffect.initialDelay = delay; }
    // Reports the has-editor flag to the host (or clears it).
    void hasEditor(bool state);

    // The editor pointer; the editor's base registers itself here and sets the has-editor flag.
    AEffGUIEditor* getEditor() const { return editor; }
    void setEditor(AEffGUIEditor* newEditor);

    float getSampleRate() const { return sampleRate; }
    VstInt32 getBlockSize() const { return blockSize; }

    // ---- calls to the host ----
    // Asks the host for its VST version (0 when there is no host).
    virtual VstInt32 getMasterVersion();
    // Sets the parameter and reports the change to the host for automation recording.
    // Thread: editor.
    virtual void setParameterAutomated(VstInt32 index, float value);
    audioMasterCallback getAudioMaster() const { return audioMaster; }

protected:
    audioMasterCallback audioMaster;
    AEffGUIEditor* editor = nullptr;
    float sampleRate = 44100.0f;
    VstInt32 blockSize = 1024;
    VstInt32 numPrograms;
    VstInt32 numParams;
    VstInt32 curProgram = 0;
    AEffect cEffect;
};

class AudioEffectX : public AudioEffect {
public:
    AudioEffectX(audioMasterCallback audioMaster, VstInt32 numPrograms, VstInt32 numParams);
    ~AudioEffectX() override;

    VstIntPtr dispatcher(VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) override;

    // A synthesizer asks the host to send it events when it is switched on.
    void resume() override;

    // ---- events (Thread: audio) ----
    // Returns 1 when the events were taken.
    virtual VstInt32 processEvents(VstEvents* events) { return 0; }

    // ---- programs ----
    virtual bool getProgramNameIndexed(VstInt32 category, VstInt32 index, char* text) { return false; }
    virtual bool copyProgram(VstInt32 destination) { return false; }
    virtual bool beginSetProgram() { return false; }
    virtual bool endSetProgram() { return false; }

    // ---- pins and properties ----
    virtual bool getInputProperties(VstInt32 index, VstPinProperties* properties) { return false; }
    virtual bool getOutputProperties(VstInt32 index, VstPinProperties* properties) { return false; }
    virtual bool getParameterProperties(VstInt32 index, VstParameterProperties* properties) { return false; }

    // ---- identity ----
    virtual bool getEffectName(char* name) { return false; }
    virtual bool getVendorString(char* text) { return false; }
    virtual bool getProductString(char* text) { return false; }
    virtual VstInt32 getVendorVersion() { return 0; }
    // 1 yes, -1 no, 0 don't know.
    virtual VstInt32 canDo(char* text) { return 0; }
    virtual VstPlugCategory getPlugCategory();
    virtual VstInt32 getVstVersion() { return kVstVersion; }
    virtual VstInt32 getGetTailSize() { return 0; }

    virtual VstInt32 startProcess() { return 0; }
    virtual VstInt32 stopProcess() { return 0; }
    virtual bool setBypass(bool onOff) { return false; }

    // Declares the plug-in an instrument (flag only; the category comes from getPlugCategory).
    virtual void isSynth(bool state = true);

    // ---- calls to the host ----
    // Asks the host for its time information with the wanted kVst...Valid bits; null when the host has
    // none. The record belongs to the host and is valid until the next call. Thread: audio, and editor
    // (before a gesture's begin-edit).
    virtual VstTimeInfo* getTimeInfo(VstInt32 filter);
    // The host's kind of processing (kVstProcessLevelOffline for a render that need not keep time); 0
    // unknown. Thread: audio.
    virtual VstInt32 getCurrentProcessLevel();
    // Brackets a user gesture on one parameter for the host's automation. Thread: editor.
    virtual bool beginEdit(VstInt32 index);
    virtual bool endEdit(VstInt32 index);
    // Asks the host to read the program name and the parameter displays again. Thread: editor.
    virtual bool updateDisplay();
    // Asks the host to send MIDI events. Thread: host.
    virtual void wantEvents(VstInt32 filter = 1);
};

// Made by the plug-in unit: allocates the plug-in for this host callback, or returns null.
AudioEffect* createEffectInstance(audioMasterCallback audioMaster);
