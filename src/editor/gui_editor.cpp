#include "editor/gui_editor.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "engine/synth_engine.h"
#include "engine/voice_context.h"
#include "params/parameter_registry.h"
#include "plugin/kutrem_tavro.h"
#include "samples/sample_pool.h"
#include "skin/control_factory.h"
#include "skin/glyph_set.h"
#include "skin/shared_skin.h"
#include "util/utf8_cut.h"
#include "widgets/displays.h"
#include "widgets/knob_buttons.h"
#include "widgets/mega_slider.h"
#include "widgets/menus.h"
#include "widgets/meters.h"
#include "widgets/selectors.h"

static_assert(guiEditor::kOscillatorSlotCount == kOscillatorSlots, "one row of wave displays per oscillator slot");

namespace {

constexpr int32_t kEnvelopes = 8;
constexpr int32_t kKnobStrips = 4;
constexpr int32_t kTypedTextSize = 256;
constexpr int32_t kValueTextSize = 512;
constexpr int32_t kNameFormatSize = 255;
constexpr float kBigSliderNominalWidth = 24.0f;
constexpr float kBigSliderNominalHeight = 600.0f;
constexpr float kBigSliderStart = 0.5f;
constexpr float kControlNominalSize = 16.0f;
constexpr int32_t kWaveFrameFirst = 0;
constexpr int32_t kWaveFrameLast = 63;
constexpr int32_t kWaveFrameCurrent = -1;
// The working rectangle each display lookup starts from.
const CRect kDisplayStartRect(0, 0, 12, 12);

// The element's rectangle with every edge moved in by one pixel.
CRect inset(CRect rect) { return rect.inset(1, 1); }

// Like the C library's text-to-number conversion (leading blanks, longest numeric prefix, 0 when none),
// but always with "." as the decimal point.
double parseNumberPrefix(const std::string& text) {
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    in >> std::ws;
    // The stream refuses a prefix such as "1e" that strtod would read as 1: take the longest prefix it
    // accepts, shortening from the end.
    const std::streamoff skipped = in.tellg();
    const std::string rest = skipped > 0 ? text.substr(static_cast<size_t>(skipped)) : text;
    for (size_t length = rest.size(); length > 0; --length) {
        std::istringstream part(rest.substr(0, length));
        part.imbue(std::locale::classic());
        double value = 0.0;
        if ((part >> value) && part.peek() == std::char_traits<char>::eof()) return value;
    }
    return 0.0;
}

}  // namespace

guiEditor::guiEditor(kutrem_tavro* owner) : AEffGUIEditor(owner), plugin(owner), presets(owner) {
    rect.top = 0;
    rect.left = 0;
    rect.bottom = kHeight;
    rect.right = kWidth;
    pendingCount = plugin->engine && plugin->engine->registry ? plugin->engine->registry->size() : 0;
    pendingParameter = std::make_unique<std::atomic<uint8_t>[]>(static_cast<size_t>(pendingCount));
    for (int32_t i = 0; i < pendingCount; ++i) pendingParameter[i].store(0, std::memory_order_relaxed);
    // The slot flags a parameter raises tell which wave displays show it; the flags themselves are the
    // engine's and are never read here.
    waveSlotOf.assign(static_cast<size_t>(pendingCount), -1);
    for (int32_t i = 0; i < pendingCount; ++i) {
        const uint8_t* flag = (*plugin->engine->registry)[i].dirtyFlag;
        for (int32_t k = 0; k < kOscillatorSlotCount && flag; ++k) {
            const OscillatorSlot& slot = plugin->engine->voiceContext.osc[k];
            if (flag == &slot.shapeChanged || flag == &slot.displayChanged || flag == &slot.typeChanged)
                waveSlotOf[static_cast<size_t>(i)] = static_cast<int8_t>(k);
        }
    }
    presets.setCaptionHandler([this](const std::string& text) { applyCaption(text.c_str()); });
}

guiEditor::~guiEditor() {
    // A host that destroys the plug-in with the window open gets it closed here.
    if (rootNode || frame) close();
}

SynthEngine& guiEditor::getEngine() const { return *plugin->engine; }

bool guiEditor::onEditorThread() const {
    return std::this_thread::get_id() == editorThread.load(std::memory_order_acquire);
}

CControl* guiEditor::getControl(int32_t index) const {
    return index >= 0 && static_cast<size_t>(index) < controls.size() ? controls[static_cast<size_t>(index)] : nullptr;
}

// ---- window life cycle ----

bool guiEditor::open(void* parentWindow) {
    // Whatever a failed or unclosed earlier open left goes first.
    if (rootNode || frame) close();
    if (!parentWindow) return false;
    AEffGUIEditor::open(parentWindow);
    editorThread.store(std::this_thread::get_id(), std::memory_order_release);
    // The window is built from the values as they stand; what other threads change from here on is
    // recorded and applied by the first idle.
    dropPendingChanges();

    SynthEngine& engine = getEngine();
    const ParameterRegistry& registry = *engine.registry;
    // The skin is decoded once per process; the composer holds it while the views are made from it.
    if (!skin) skin = acquireSharedSkin(registry);
    auto composition = std::make_unique<SkinComposer>(*skin, registry);
    if (!composition->usable()) {
        // Composed for another layout: this editor decodes and composes a skin of its own.
        composition.reset();
        skin = std::make_shared<DecodedSkin>(&registry);
        privateSkin = true;
        composition = std::make_unique<SkinComposer>(*skin, registry);
    }
    smallGlyphs = skin->font(0);
    mediumGlyphs = skin->font(1);
    bigGlyphs = skin->font(2);

    controls.assign(static_cast<size_t>(registry.size()), nullptr);
    rootNode = std::make_unique<SkinNode>(false, -1);
    buildSkinTree(*rootNode, registry, *skin);
    frame = new CFrame(rootNode->rect, parentWindow, this);
    if (frame->isWindowMissing()) {
        // No window could be made inside the parent (no display, or the parent is no window): the host
        // is told, rather than being left with an empty window. The skin is let go of first.
        composition.reset();
        close();
        return false;
    }

    if (!mediumGlyphs) {
        frame->addView(new CLabel(rootNode->rect, kMissingSkinText));
        frame->setDirty(true);
        return false;
    }

    composer = composition.get();
    rootNode->createViews(*this, registry, frame, true, nullptr, nullptr, *skin);
    if (rootNode->view) {
        rootNode->view->remember();  // the node keeps its own reference
        frame->addView(rootNode->view);
    }
    createNamedViews(engine);
    composer->finish();
    composer = nullptr;
    composition.reset();
    presets.attachMenus(frame, bankMenu, categoryMenu, programMenu);
    presets.scanPresetFolders();

    char name[kutrem_tavro::kProgramNameSize + 1] = {};
    plugin->getProgramName64(name);
    presets.selectProgramEntry(name);
    applyCaption(("*" + std::string(name) + "*").c_str());

    createDisplays(engine);
    rootNode->switchPages(registry, nullptr);
    engine.clearLayoutDirty();
    // The big slider, its label and its text show the focused parameter, which survives a close.
    if (bigSlider && bigSliderTarget < registry.size()) bigSlider->setValue(registry[bigSliderTarget].getNormalized());
    applyParameterChanged(bigSliderTarget);
    frame->setDirty(true);
    return true;
}

void guiEditor::createNamedViews(SynthEngine& engine) {
    const ParameterRegistry& registry = *engine.registry;
    auto place = [&](const char* name, CRect& where) -> CViewContainer* {
        return rootNode->findContainer(where, registry, name, nullptr);
    };
    CRect where;
    if (CViewContainer* c = place("VU_DISP", where)) c->addView(vuDisplay = new VUDisplay(where, &engine));
    if (CViewContainer* c = place("LIM_DISP", where)) c->addView(limDisplay = new LimDisplay(where, &engine));
    if (CViewContainer* c = place("VOICE_DISP", where)) c->addView(voiceDisplay = new VoiceDisplay(where, &engine));
    if (CViewContainer* c = place("BIGSLIDER_VALUE", where)) {
        bigSliderText = new CTextEdit(inset(where), this, kTagTypedValue, "Big Slider Value", nullptr, 0);
        bigSliderText->setDirty(true);
        c->addView(bigSliderText);
    }
    if (CViewContainer* c = place("BANK_LOAD", where)) {
        bankMenu = new COptionMenu(inset(where), this, kTagBankMenu, nullptr, nullptr, kCheckStyle);
        bankMenu->setDirty(true);
        c->addView(bankMenu);
    }
    if (CViewContainer* c = place("CAT_LOAD", where)) {
        categoryMenu = new COptionMenu(inset(where), this, kTagCategoryMenu, nullptr, nullptr, kCheckStyle);
        categoryMenu->setDirty(true);
        c->addView(categoryMenu);
    }
    if (CViewContainer* c = place("PROGRAM_LOAD", where)) {
        programMenu = new SpecialOptionMenu(inset(where), this, kTagProgramMenu);
        programMenu->setCaption(closedCaption.c_str());
        programMenu->setDirty(true);
        c->addView(programMenu);
    }
    struct Kick {
        const char* name;
        int32_t tag;
        MegaKick** member;
    } kicks[] = {
        {"PROGRAM_PREV", kTagPrevious, &prevButton},
        {"PROGRAM_NEXT", kTagNext, &nextButton},
        {"PROGRAM_SAVE", kTagSave, &saveButton},
    };
    for (const Kick& kick : kicks) {
        if (CViewContainer* c = place(kick.name, where)) {
            *kick.member = new MegaKick(inset(where), this, kick.tag, false);
            (*kick.member)->setDirty(true);
            c->addView(*kick.member);
        }
    }
    if (CViewContainer* c = place("BIGSLIDER_DESC", where)) {
        bigSliderLabel = new CLabel(where, "Big Slider");
        bigSliderLabel->setDirty(true);
        c->addView(bigSliderLabel);
    }
    if (CViewContainer* c = place("BIG SLIDER", where)) {
        bigSlider = new MegaSlider(where, this, kTagBigSlider, kBigSliderNominalWidth, kBigSliderNominalHeight,
                                   kBigSliderStart);
        bigSlider->setValue(kBigSliderStart);
        bigSlider->setDirty(true);
        c->addView(bigSlider);
        bigSlider->takeBackground(nullptr);
    }
}

void guiEditor::createDisplays(SynthEngine& engine) {
    const ParameterRegistry& registry = *engine.registry;
    char name[kNameFormatSize];
    CRect where;
    const int32_t frames[kWaveDisplaysPerSlot] = {kWaveFrameFirst, kWaveFrameLast, kWaveFrameCurrent};
    for (int32_t i = 0; i < kOscillatorSlotCount; ++i) {
        for (int32_t j = 0; j < kWaveDisplaysPerSlot; ++j) {
            where = kDisplayStartRect;
            std::snprintf(name, sizeof(name), "O%dWaveDisplay%d", i, j);
            if (CViewContainer* c = rootNode->findContainer(where, registry, name, nullptr)) {
                waveDisplays[i][j] = new WaveDisplay(where, &engine.voiceContext.osc[i], frames[j]);
                waveDisplays[i][j]->refreshIfChanged(waveChanges[i].load(std::memory_order_acquire));
                c->addView(waveDisplays[i][j]);
            }
        }
    }
    for (int32_t i = 0; i < kEnvelopes; ++i) {
        where = kDisplayStartRect;
        std::snprintf(name, sizeof(name), "EG%dAdsrDisplay", i);
        if (CViewContainer* c = rootNode->findContainer(where, registry, name, nullptr)) {
            adsrDisplays[i] = new AdsrDisplay(where, &engine.voiceContext.eg[i], smallGlyphs);
            c->addView(adsrDisplays[i]);
        }
    }
    for (int32_t i = 0; i < kLearnButtons; ++i) {
        where = kDisplayStartRect;
        std::snprintf(name, sizeof(name), "CC Learn %c", 'A' + i);
        if (CViewContainer* c = rootNode->findContainer(where, registry, name, nullptr)) {
            learnButtons[i] = new MegaKick(where, this, kTagLearnA - i, true);
            c->addView(learnButtons[i]);
        }
    }
}

void guiEditor::close() {
    composer = nullptr;
    if (programMenu) closedCaption = programMenu->caption;
    presets.detachMenus();
    if (std::unique_ptr<SkinNode> root = std::move(rootNode)) root->releaseViews(frame, controls);
    for (CBitmap*& strip : knobStrips) {
        if (strip) strip->forget();
        strip = nullptr;
    }
    delete frame;
    frame = nullptr;
    bigGlyphs = nullptr;
    mediumGlyphs = nullptr;
    smallGlyphs = nullptr;
    // A skin of this editor's own is not kept; the shared one is, for the next open.
    if (privateSkin) skin.reset();
    privateSkin = false;
    controls.clear();
    controls.shrink_to_fit();
    bigSlider = nullptr;
    bigSliderLabel = nullptr;
    bigSliderText = nullptr;
    bankMenu = nullptr;
    categoryMenu = nullptr;
    programMenu = nullptr;
    prevButton = nullptr;
    nextButton = nullptr;
    saveButton = nullptr;
    for (auto& slot : waveDisplays)
        for (WaveDisplay*& display : slot) display = nullptr;
    for (AdsrDisplay*& display : adsrDisplays) display = nullptr;
    for (MegaKick*& button : learnButtons) button = nullptr;
    voiceDisplay = nullptr;
    vuDisplay = nullptr;
    limDisplay = nullptr;
    AEffGUIEditor::close();
}

void guiEditor::idle() {
    if (!frame) return;
    if (rootNode) {
        SynthEngine& engine = getEngine();
        applyPendingChanges();
        updateMeters(engine);
        updateLearnButtons(engine);
    }
    AEffGUIEditor::idle();
}

void guiEditor::updateMeters(SynthEngine& engine) {
    if (voiceDisplay) {
        const float progress = getSampleLoadProgress();
        // Any difference, NaN included, redraws.
        if (!(progress == voiceDisplay->drawnProgress)) {
            voiceDisplay->progress = progress;
            voiceDisplay->drawnProgress = progress;
            voiceDisplay->setDirty(true);
        } else if (voiceDisplay->statesChanged()) {
            voiceDisplay->setDirty(true);
        }
    }
    if (vuDisplay) {
        vuDisplay->takeLevels(levelMeterValue(engine.tailLevel[0], engine.MasterV),
                              levelMeterValue(engine.tailLevel[1], engine.MasterV));
    }
    if (limDisplay) limDisplay->takeGain(limiterBarValue(engine.limiterParams, engine.limiter().gainLeft));
}

void guiEditor::updateLearnButtons(SynthEngine& engine) {
    const int32_t slot = engine.ccLearnSlot;
    if (slot == lastLearnSlot) return;
    lastLearnSlot = slot;
    const int32_t first = engine.firstCcParamIndex;
    for (int32_t i = 0; i < kLearnButtons; ++i) {
        if (learnButtons[i]) {
            learnButtons[i]->setValue(i == slot ? 1.0f : 0.0f);
            learnButtons[i]->setDirty(true);
        }
        CControl* control = getControl(first + i);
        if (!control) continue;
        const float value = (engine.ccItem[i] + 0.5f) / (control->getMax() + 1.0f);
        setParameter(first + i, value);
    }
}

// ---- dispatch ----

void guiEditor::valueChanged(CControl* control) {
    if (!control) return;
    control->setDirty(true);
    const float max = control->getMax();
    float value = max != 0.0f ? control->getValue() / max : 0.0f;
    if (!std::isfinite(value)) value = 0.0f;
    const int32_t tag = control->getTag();
    // A change outside a drag (a click, a menu choice) is a gesture of its own.
    const bool ownGesture = plugin->isParameterIndex(tag) && !control->isGestureOpen();
    if (ownGesture) control->beginEdit();
    setParameter(tag, value);
    if (plugin->isParameterIndex(tag)) plugin->setParameterAutomated(tag, value);
    if (ownGesture) control->endEdit();
}

void guiEditor::controlBeginEdit(CControl* control) {
    const int32_t tag = control ? control->getTag() : -1;
    if (!plugin->isParameterIndex(tag)) return;  // the host hears only of the parameters it was told of
    // The time is asked for first, on this thread. Some hosts run the editor on a thread of their own
    // whose tempo map they load only when a plug-in asks for the time: Ardour 7.3 on a MIDI track crashes
    // in the begin-edit and automate handlers of a touch or write lane without it (it looks the map up
    // there to place the automation). One host call per gesture; other hosts just answer it.
    plugin->getTimeInfo(kutrem_tavro::kTimeInfoRequest);
    plugin->beginEdit(tag);
}

void guiEditor::controlEndEdit(CControl* control) {
    const int32_t tag = control ? control->getTag() : -1;
    if (plugin->isParameterIndex(tag)) plugin->endEdit(tag);
}

void guiEditor::setParameter(int32_t tag, float value) {
    const ParameterRegistry& registry = *getEngine().registry;
    switch (tag) {
        case kTagBigSlider:
            plugin->setParameter(bigSliderTarget, value);
            break;
        case kTagTypedValue: {
            if (!bigSliderText || bigSliderTarget < 0 || bigSliderTarget >= registry.size()) return;
            char text[kTypedTextSize];
            bigSliderText->getText(text, sizeof(text));
            value = registry[bigSliderTarget].toNormalized(parseTypedValue(text));
            plugin->setParameter(bigSliderTarget, value);
            break;
        }
        case kTagBankMenu:
            if (bankMenu) {
                bankMenu->setDirty(true);
                bankMenu->invalid();
                presets.refillCategoryMenu();
                presets.loadSelectedPreset();
            }
            return;
        case kTagCategoryMenu:
            if (categoryMenu) {
                categoryMenu->setDirty(true);
                categoryMenu->invalid();
                presets.refillProgramMenu();
                presets.loadSelectedPreset();
            }
            return;
        case kTagProgramMenu:
            presets.loadSelectedPreset();
            return;
        case kTagPrevious:
            if (prevButton) prevButton->setValue(0.0f);
            selectStepped(-1);
            return;
        case kTagNext:
            if (nextButton) nextButton->setValue(0.0f);
            selectStepped(1);
            return;
        case kTagSave:
            if (saveButton) saveButton->setValue(0.0f);
            presets.savePreset();
            return;
        default:
            if (tag <= kTagLearnA && tag > kTagLearnA - kLearnButtons) {
                const int32_t slot = kTagLearnA - tag;
                getEngine().ccLearnSlot = slot;
                for (int32_t i = 0; i < kLearnButtons; ++i)
                    if (i != slot && learnButtons[i]) learnButtons[i]->setValue(0.0f);
                return;
            }
            if (tag < 0 || tag >= registry.size()) return;
            bigSliderTarget = tag;
            plugin->setParameter(tag, value);
            break;
    }
    // The echo of a parameter change.
    if (!rootNode) return;
    if (bigSlider) {
        bigSlider->setValue(value);
        bigSlider->setDirty(true);
    }
    getEngine().refreshOscillatorSamples();
    if (bigSliderTarget >= 0 && bigSliderTarget < registry.size() && !registry[bigSliderTarget].keepOnPresetLoad &&
        programMenu && programMenu->caption.empty()) {
        char name[kutrem_tavro::kProgramNameSize + 1] = {};
        plugin->getProgramName64(name);
        programMenu->setCaption(("* " + std::string(name) + " *").c_str());
        programMenu->setDirty(true);
        programMenu->invalid();
    }
    parameterChanged(bigSliderTarget);
}

void guiEditor::selectStepped(int32_t step) {
    if (!programMenu) return;
    const int32_t target = programMenu->getCurrent() + step;
    if (target < 0 || target >= programMenu->getNbEntries()) return;
    programMenu->setCurrent(target);
    presets.loadSelectedPreset();
}

// ---- echo ----

void guiEditor::parameterChanged(int32_t index) {
    // The wave displays of the slots concerned draw again at the next idle, whichever thread changed
    // what: the engine may take the slot's own change flags (a chunk's table preparation, the audio
    // thread's render) before the editor sees them.
    if (index < 0 || index >= pendingCount) {
        for (std::atomic<uint32_t>& changes : waveChanges) changes.fetch_add(1, std::memory_order_release);
    } else if (waveSlotOf[static_cast<size_t>(index)] >= 0) {
        waveChanges[waveSlotOf[static_cast<size_t>(index)]].fetch_add(1, std::memory_order_release);
    }
    if (onEditorThread()) {
        applyParameterChanged(index);  // nothing while the window is closed
        return;
    }
    // Recorded only: the editor's idle applies it.
    if (index < 0 || index >= pendingCount) {
        pendingAll.store(true, std::memory_order_relaxed);
    } else {
        pendingParameter[index].store(1, std::memory_order_relaxed);
    }
    pendingAny.store(true, std::memory_order_release);
}

void guiEditor::dropPendingChanges() {
    // The flags first, the "any" flag last: a record whose "any" store this exchange takes was made
    // after its values were written (release, acquire), so the build that follows sees them; a record
    // made later keeps its flags and is applied by the first idle.
    for (int32_t i = 0; i < pendingCount; ++i) pendingParameter[i].store(0, std::memory_order_relaxed);
    pendingAll.store(false, std::memory_order_relaxed);
    pendingAny.exchange(false, std::memory_order_acquire);
    std::lock_guard<std::mutex> lock(captionLock);
    pendingCaption.clear();
    captionPending.store(false, std::memory_order_relaxed);
}

void guiEditor::applyPendingChanges() {
    if (captionPending.load(std::memory_order_acquire)) {
        std::string caption;
        {
            std::lock_guard<std::mutex> lock(captionLock);
            caption.swap(pendingCaption);
            captionPending.store(false, std::memory_order_relaxed);
        }
        applyCaption(caption.c_str());
    }
    // Page switches requested by parameter writes on other threads.
    if (getEngine().isLayoutDirty()) applyParameterChanged(-2);
    refreshWaveDisplays();
    if (!pendingAny.exchange(false, std::memory_order_acq_rel)) return;
    if (pendingAll.exchange(false, std::memory_order_relaxed)) {
        for (int32_t i = 0; i < pendingCount; ++i) pendingParameter[i].store(0, std::memory_order_relaxed);
        applyParameterChanged(-1);
        return;
    }
    for (int32_t i = 0; i < pendingCount; ++i) {
        if (pendingParameter[i].exchange(0, std::memory_order_relaxed)) applyParameterChanged(i);
    }
}

void guiEditor::refreshWaveDisplays() {
    for (int32_t k = 0; k < kOscillatorSlotCount; ++k) {
        const uint32_t changes = waveChanges[k].load(std::memory_order_acquire);
        for (WaveDisplay* display : waveDisplays[k])
            if (display) display->refreshIfChanged(changes);
    }
}

void guiEditor::applyParameterChanged(int32_t index) {
    if (!rootNode) return;
    SynthEngine& engine = getEngine();
    const ParameterRegistry& registry = *engine.registry;
    if (engine.isLayoutDirty()) {
        engine.clearLayoutDirty();
        rootNode->switchPages(registry, nullptr);
        if (frame) frame->setDirty(true);
    }
    refreshWaveDisplays();
    for (AdsrDisplay* display : adsrDisplays)
        if (display) display->refreshIfChanged();
    if (index == -2) return;  // pages and displays only
    if (static_cast<size_t>(registry.size()) != controls.size()) return;
    const int32_t first = index < 0 ? 0 : index;
    const int32_t last = index < 0 ? registry.size() - 1 : index;
    for (int32_t i = first; i <= last && i < registry.size(); ++i) {
        CControl* control = controls[static_cast<size_t>(i)];
        if (!control) continue;
        control->setValue(registry[i].getNormalized() * control->getMax());
        control->setDirty(true);
    }
    if (bigSliderTarget < 0 || bigSliderTarget >= registry.size()) return;
    const ParameterRecord& target = registry[bigSliderTarget];
    if (bigSliderLabel) {
        bigSliderLabel->setText(target.getAltName().c_str());
        bigSliderLabel->setDirty(true);
    }
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    target.writeValueText(stream);
    const std::string text = stream.str().substr(0, kValueTextSize - 1);
    if (bigSliderText) {
        // The field keeps what the user is typing.
        if (!bigSliderText->isEditing()) bigSliderText->setText(text.c_str());
        bigSliderText->setDirty(true);
    }
}

// ---- caption ----

void guiEditor::setProgramCaption(const char* text) {
    constexpr size_t kCaptionLimit = kutrem_tavro::kProgramNameSize + 4;
    const std::string caption = text ? std::string(text, utf8CutLength(text, kCaptionLimit)) : "";
    if (!onEditorThread()) {
        std::lock_guard<std::mutex> lock(captionLock);
        pendingCaption = caption;
        captionPending.store(true, std::memory_order_release);
        return;
    }
    applyCaption(caption.c_str());
}

void guiEditor::applyCaption(const char* text) {
    if (programMenu) {
        programMenu->setCaption(text);
        programMenu->setDirty(true);
    } else {
        closedCaption = text ? text : "";
    }
}

std::string guiEditor::getProgramCaption() const {
    if (rootNode) {
        std::lock_guard<std::mutex> lock(captionLock);
        if (captionPending.load(std::memory_order_acquire)) return pendingCaption;
    }
    return programMenu ? programMenu->caption : closedCaption;
}

float guiEditor::parseTypedValue(const char* text) {
    const std::string whole = text ? text : "";
    for (char op : {'/', '*', '+', '-'}) {
        const size_t at = whole.find(op);
        if (at == std::string::npos) continue;
        const double left = parseNumberPrefix(whole.substr(0, at));
        double right = parseNumberPrefix(whole.substr(at + 1));
        switch (op) {
            case '/': {
                constexpr double kSmallestDivisor = 1.1920929e-7;
                if (right < kSmallestDivisor) right = kSmallestDivisor;
                return static_cast<float>(left / right);
            }
            case '*':
                return static_cast<float>(left * right);
            case '+':
                return static_cast<float>(left + right);
            default:
                return static_cast<float>(left - right);
        }
    }
    return static_cast<float>(parseNumberPrefix(whole));
}

// ---- control factory ----

CControl* guiEditor::createControl(CFrame* owner, int32_t tag, const CRect& where, const CRect& nodeRect) {
    const ParameterRegistry& registry = *getEngine().registry;
    if (tag < 0 || tag >= registry.size()) return nullptr;
    // The factory keeps a mutable record for the menus' item texts; records are not changed by it.
    ParameterRecord& record = const_cast<ParameterRegistry&>(registry)[tag];
    ControlKind kind = chooseControlKind(record, where);
    switch (kind) {
        case ControlKind::None:
            return nullptr;
        case ControlKind::Toggle:
            return new MegaToggle(where, this, tag);
        case ControlKind::Tab: {
            DecodedSkin* source = composer ? skin.get() : nullptr;
            TabLayerLookup lookup = [source](const std::string& name, TabLayer& layer) {
                const PixelImage* image = source ? source->keepImage(name, layer.left, layer.top) : nullptr;
                if (!image) return false;
                layer.image = image;
                return true;
            };
            return new MegaTab(owner, where, nodeRect, this, tag, lookup, record);
        }
        case ControlKind::Permutation:
            return new PermutationControl(where, this, tag, mediumGlyphs, record);
        case ControlKind::Menu:
            return new TinyMenu(where, this, tag, mediumGlyphs, &record);
        case ControlKind::Knob: {
            // The strips' pixels are the skin's; each editor has bitmaps of its own showing them.
            if (skin) {
                for (int32_t i = 0; i < kKnobStrips; ++i)
                    if (!knobStrips[i]) knobStrips[i] = skin->knobStrip(i).makeBitmap(owner);
            }
            CBitmap* strip = knobStrips[knobStripClass(where.getWidth())];
            if (strip) {
                auto* knob = new KAnimKnob(where, this, tag, strip, controlOrigin(record));
                knob->setDefaultValue(record.getDefaultNormalized());
                return knob;
            }
            // A skin without the strip of this size: the knob becomes a code-drawn slider.
            break;
        }
        case ControlKind::Slider:
            break;
    }
    auto* slider =
        new MegaSlider(where, this, tag, kControlNominalSize, kControlNominalSize, controlOrigin(record));
    slider->setDefaultValue(record.getDefaultNormalized());
    return slider;
}

void guiEditor::controlCreated(int32_t tag, CControl* control, PixelImage* background) {
    if (tag >= 0 && static_cast<size_t>(tag) < controls.size()) controls[static_cast<size_t>(tag)] = control;
    if (auto* own = dynamic_cast<KControl*>(control)) {
        if (composer) composer->beforeTakeBackground(tag, own->getViewSize(), background);
        own->takeBackground(background);
    }
}

void guiEditor::paintText(PixelImage& background, const CRect& area, const std::string& text) {
    // A shared background has its texts already.
    if (!mediumGlyphs || (composer && !composer->recording())) return;
    const int32_t left = area.left + (area.getWidth() - mediumGlyphs->textWidth(text)) / 2;
    mediumGlyphs->drawText(background, left, area.top, text, false);
}

std::unique_ptr<PixelImage> guiEditor::makeBackground(int32_t node, const SkinLayer& layer) {
    return composer ? composer->makeBackground(node, layer) : SkinViewFactory::makeBackground(node, layer);
}

CBitmap* guiEditor::backgroundBitmap(int32_t node, CFrame* owner, std::unique_ptr<PixelImage> background) {
    return composer ? composer->backgroundBitmap(node, owner, std::move(background))
                    : SkinViewFactory::backgroundBitmap(node, owner, std::move(background));
}
