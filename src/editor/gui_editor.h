#pragma once
// The plug-in's editor object. It exists from the plug-in's construction on; its window, skin tree,
// controls and displays are made when the host opens the editor and released when it closes it.
//
// Threads: the editor thread is the one that opened the window; it alone makes, touches and deletes
// views, captions and display flags, also while open and close run. parameterChanged and
// setProgramCaption also come from the host's parameter thread (possibly its audio thread) and from the
// thread that applies a chunk: there they only record what changed (a flag per parameter, an "all"
// flag, one pending caption, a change count per oscillator slot) and the next idle applies it. What is
// recorded while the window is closed is dropped when it opens (the window is built from the current
// values); what is recorded while it opens is applied by the first idle. Nothing on those paths blocks
// the audio thread, allocates or touches a view.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gui/kit.h"
#include "presets/preset_browser.h"
#include "skin/skin_tree.h"
#include "vst/aeff_gui_editor.h"

class AdsrDisplay;
class CLabel;
class DecodedSkin;
class GlyphSet;
class LimDisplay;
class MegaKick;
class MegaSlider;
class SkinComposer;
class SpecialOptionMenu;
class SynthEngine;
class VUDisplay;
class VoiceDisplay;
class WaveDisplay;
class kutrem_tavro;

class guiEditor : public AEffGUIEditor, public CControlListener, private SkinViewFactory {
public:
    static constexpr int16_t kWidth = 1021;
    static constexpr int16_t kHeight = 715;
    // Whether open() can make a window. The plug-in reports an editor to hosts only when it can.
    static constexpr bool kCanOpenWindow = true;
    static constexpr int32_t kWaveDisplaysPerSlot = 3;
    static constexpr int32_t kOscillatorSlotCount = 4;
    static constexpr int32_t kLearnButtons = 4;
    // Shown instead of the window's content when the skin has no "mediumFont".
    static constexpr const char* kMissingSkinText =
        "Tavro can not show it's GUI since there are files missing. Did you keep the .psd-file next to the dll "
        "file?";

    // Command tags of the editor's own views.
    enum : int32_t {
        kTagBigSlider = -1,
        kTagTypedValue = -2,
        kTagBankMenu = -3,
        kTagCategoryMenu = -4,
        kTagProgramMenu = -5,
        kTagSave = -6,
        kTagPrevious = -7,
        kTagNext = -8,
        kTagLearnA = -100,
    };

    explicit guiEditor(kutrem_tavro* plugin);
    ~guiEditor() override;

    // Thread: editor.
    bool open(void* parentWindow) override;
    void close() override;
    void idle() override;

    // A control's value changed through the user. A change of a parameter's control reaches the host as
    // an automated value inside the control's gesture: the open one of a drag, or one of its own (begin,
    // the value, end) for a click or a menu choice. Thread: editor.
    void valueChanged(CControl* control) override;
    // A gesture on a parameter's control starts or ends: the host is told (touch and latch automation
    // record between the two), and asked for the time just before the begin; the editor's own views tell
    // it nothing. Thread: editor.
    void controlBeginEdit(CControl* control) override;
    void controlEndEdit(CControl* control) override;
    // Dispatches a control tag with a normalized value (see the tag table above). Thread: editor.
    void setParameter(int32_t tag, float value);
    // Brings the views up to a parameter's value (index below 0: every parameter), switches pages and
    // refreshes the displays. Applied at once on the editor thread while the window is open; on any other
    // thread only recorded, for the next idle. Lock-free and allocation-free. Thread: any.
    void parameterChanged(int32_t index);
    // Sets the program menu's caption (cut to the program name field). Applied at once on the editor
    // thread; on any other thread recorded (under a short lock, never taken on the audio thread) and shown
    // at the next idle. Thread: editor, or the thread that applied a chunk.
    void setProgramCaption(const char* text);
    // The caption the program menu shows, or will show after the next idle. Thread: editor.
    std::string getProgramCaption() const;

    // The plain value of a typed text: "a/b", "a*b", "a+b", "a-b" (the first of /, *, +, - found anywhere
    // splits the text at its first occurrence) or a plain number; texts without a number count as 0.
    // Parsed without the locale. Thread: any.
    static float parseTypedValue(const char* text);

    // What tests and the editor's owner may look at. Thread: editor.
    CControl* getControl(int32_t index) const;
    const std::vector<CControl*>& getControls() const { return controls; }
    SkinNode* getRootNode() const { return rootNode.get(); }
    PresetBrowser& getPresetBrowser() { return presets; }
    int32_t getBigSliderTarget() const { return bigSliderTarget; }
    MegaSlider* getBigSlider() const { return bigSlider; }
    CTextEdit* getBigSliderText() const { return bigSliderText; }
    CLabel* getBigSliderLabel() const { return bigSliderLabel; }
    SpecialOptionMenu* getProgramMenu() const { return programMenu; }
    MegaKick* getSaveButton() const { return saveButton; }
    MegaKick* getLearnButton(int32_t i) const { return i >= 0 && i < kLearnButtons ? learnButtons[i] : nullptr; }
    VUDisplay* getLevelMeter() const { return vuDisplay; }
    VoiceDisplay* getVoiceDisplay() const { return voiceDisplay; }
    // The wave display of oscillator slot 0..3 and kind 0 (first frame), 1 (last) or 2 (current).
    WaveDisplay* getWaveDisplay(int32_t slot, int32_t kind) const {
        return slot >= 0 && slot < kOscillatorSlotCount && kind >= 0 && kind < kWaveDisplaysPerSlot
                   ? waveDisplays[slot][kind]
                   : nullptr;
    }

private:
    // The view tree's hooks.
    CControl* createControl(CFrame* frame, int32_t tag, const CRect& rect, const CRect& nodeRect) override;
    void controlCreated(int32_t tag, CControl* control, PixelImage* background) override;
    void paintText(PixelImage& background, const CRect& rect, const std::string& text) override;
    std::unique_ptr<PixelImage> makeBackground(int32_t node, const SkinLayer& layer) override;
    CBitmap* backgroundBitmap(int32_t node, CFrame* frame, std::unique_ptr<PixelImage> background) override;

    bool onEditorThread() const;
    void applyParameterChanged(int32_t index);
    void applyPendingChanges();
    // Drops what other threads recorded (the window is about to be built from the current values).
    void dropPendingChanges();
    // Marks the wave displays of every slot whose parameters changed since they were last marked.
    void refreshWaveDisplays();
    void applyCaption(const char* text);
    void createNamedViews(SynthEngine& engine);
    void createDisplays(SynthEngine& engine);
    void updateMeters(SynthEngine& engine);
    void updateLearnButtons(SynthEngine& engine);
    void selectStepped(int32_t step);
    SynthEngine& getEngine() const;

    kutrem_tavro* plugin;
    std::vector<CControl*> controls;
    CLabel* bigSliderLabel = nullptr;
    CTextEdit* bigSliderText = nullptr;
    PresetBrowser presets;
    COptionMenu* bankMenu = nullptr;
    COptionMenu* categoryMenu = nullptr;
    MegaKick* prevButton = nullptr;
    SpecialOptionMenu* programMenu = nullptr;
    MegaKick* nextButton = nullptr;
    MegaKick* saveButton = nullptr;
    MegaSlider* bigSlider = nullptr;
    WaveDisplay* waveDisplays[kOscillatorSlotCount][kWaveDisplaysPerSlot] = {};
    AdsrDisplay* adsrDisplays[8] = {};
    MegaKick* learnButtons[kLearnButtons] = {};
    int32_t lastLearnSlot = kLearnButtons;
    VoiceDisplay* voiceDisplay = nullptr;
    VUDisplay* vuDisplay = nullptr;
    LimDisplay* limDisplay = nullptr;
    // The fonts of the skin (owned by it); null while closed or when the skin lacks them.
    const GlyphSet* smallGlyphs = nullptr;
    const GlyphSet* mediumGlyphs = nullptr;
    const GlyphSet* bigGlyphs = nullptr;
    int32_t bigSliderTarget = 0;
    std::unique_ptr<SkinNode> rootNode;
    CBitmap* knobStrips[4] = {};
    // The decoded skin, shared with the process's other editors: taken at the first open and kept until
    // the editor goes, so that a reopen decodes nothing. An editor whose layout differs from the one the
    // shared skin was composed for has one of its own, dropped at close.
    std::shared_ptr<DecodedSkin> skin;
    bool privateSkin = false;
    // While open() builds the views from the skin; null otherwise.
    SkinComposer* composer = nullptr;

    // Changes recorded by other threads, applied by idle. Sized once at construction.
    std::atomic<std::thread::id> editorThread{};
    std::unique_ptr<std::atomic<uint8_t>[]> pendingParameter;
    int32_t pendingCount = 0;
    std::atomic<bool> pendingAny{false};
    std::atomic<bool> pendingAll{false};
    mutable std::mutex captionLock;  // guards pendingCaption; never taken on the audio thread
    std::string pendingCaption;
    std::atomic<bool> captionPending{false};
    // The caption while the window is closed (the program menu holds it while open).
    std::string closedCaption;
    // For every parameter the oscillator slot whose wave displays show it, or -1: the parameters that
    // raise the slot's shape, display or type flag. Made once at construction.
    std::vector<int8_t> waveSlotOf;
    // Per slot, counts the changes of those parameters, from any thread; the displays compare it.
    std::atomic<uint32_t> waveChanges[kOscillatorSlotCount] = {};
};
