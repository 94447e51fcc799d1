// The editor window off screen against the embedded skin: open, the view tree and its controls, dispatch
// and echo, pages, threads, close.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "editor/gui_editor.h"
#include "engine/synth_engine.h"
#include "gui/kit.h"
#include "gui/kit_popup.h"
#include "gui/kit_testing.h"
#include "gui/png_artifact.h"
#include "params/parameter_registry.h"
#include "plugin/kutrem_tavro.h"
#include "presets/preset_file.h"
#include "presets/preset_test_support.h"
#include "skin/run_image.h"
#include "skin/shared_skin.h"
#include "skin/skin_tree.h"
#include "widgets/knob_buttons.h"
#include "widgets/mega_slider.h"
#include "widgets/menus.h"
#include "widgets/meters.h"

namespace {

struct Automation {
    VstInt32 index;
    float value;
};
std::vector<Automation> automations;

VstIntPtr VSTCALLBACK editorHost(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt) {
    if (opcode == audioMasterVersion) return kVstVersion;
    if (opcode == audioMasterAutomate) automations.push_back({index, opt});
    return 0;
}

// A stand-in for the host's parent window: off screen, any non-null value opens the editor.
void* const kFakeParent = reinterpret_cast<void*>(0x1);

class EditorTest : public ::testing::Test {
protected:
    void SetUp() override {
        kitSetOffscreenOnly(true);
        kitResetDialogs();
        automations.clear();
        plugin = new kutrem_tavro(editorHost);
        editor = static_cast<guiEditor*>(plugin->getEditor());
    }
    void TearDown() override {
        delete plugin;
        kitSetOffscreenOnly(false);
    }
    SynthEngine& engine() { return *plugin->engine; }
    ParameterRegistry& registry() { return *plugin->engine->registry; }
    int32_t indexOf(const char* id) { return registry().indexOf(id); }
    CFrame* frame() { return editor->getFrame(); }
    // The control's rectangle in frame coordinates.
    CRect frameRect(CControl* control) { return control->localToFrame(control->getViewSize()); }

    kutrem_tavro* plugin = nullptr;
    guiEditor* editor = nullptr;
};

// Every control of every attached container, with its rectangle in frame coordinates.
void collectVisibleControls(CViewContainer* container, std::vector<std::pair<CControl*, CRect>>& out) {
    for (int32_t i = 0; i < container->getNbViews(); ++i) {
        CView* view = container->getView(i);
        if (view->isContainer()) {
            collectVisibleControls(static_cast<CViewContainer*>(view), out);
        } else if (auto* control = dynamic_cast<CControl*>(view); control && control->getTag() >= 0) {
            out.emplace_back(control, control->localToFrame(control->getViewSize()));
        }
    }
}

bool inside(const CRect& inner, const CRect& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

}  // namespace

TEST_F(EditorTest, ReportsItsRectangleBeforeItWasEverOpened) {
    ERect* rect = nullptr;
    ASSERT_TRUE(editor->getRect(&rect));
    EXPECT_EQ(rect->right - rect->left, 1021);
    EXPECT_EQ(rect->bottom - rect->top, 715);
    EXPECT_EQ(plugin->getAeffect()->flags & effFlagsHasEditor, effFlagsHasEditor);
}

TEST_F(EditorTest, OpensTheSkinWithOneControlForEveryParameterButTheSaveCounter) {
    ASSERT_TRUE(editor->open(kFakeParent));
    ASSERT_NE(frame(), nullptr);
    EXPECT_EQ(frame()->getViewSize(), CRect(0, 0, 1021, 715));
    const int32_t counter = indexOf("GLC");
    for (int32_t i = 0; i < registry().size(); ++i) {
        if (i == counter)
            EXPECT_EQ(editor->getControl(i), nullptr);
        else
            EXPECT_NE(editor->getControl(i), nullptr) << registry()[i].getId();
    }
    // The caption names the program between stars, without blanks.
    char name[kutrem_tavro::kProgramNameSize + 1] = {};
    plugin->getProgramName64(name);
    EXPECT_EQ(editor->getProgramCaption(), "*" + std::string(name) + "*");
    editor->idle();
    writePngArtifact(frame()->getBackBuffer(), "editor/main.png");
    editor->close();
    EXPECT_EQ(editor->getFrame(), nullptr);
}

TEST_F(EditorTest, EveryPageSelectionKeepsItsControlsInsideAndApart) {
    ASSERT_TRUE(editor->open(kFakeParent));
    const CRect window(0, 0, 1021, 715);
    // Checks what is visible now: every control inside the window and its container, none overlapping.
    auto check = [&](const std::string& what) {
        std::vector<std::pair<CControl*, CRect>> visible;
        collectVisibleControls(frame(), visible);
        for (size_t a = 0; a < visible.size(); ++a) {
            const std::string id = registry()[visible[a].first->getTag()].getId();
            EXPECT_TRUE(inside(visible[a].second, window)) << what << ": " << id;
            const CRect& parent = visible[a].first->getParentView()->getViewSize();
            EXPECT_TRUE(inside(visible[a].first->getViewSize(), CRect(0, 0, parent.getWidth(), parent.getHeight())))
                << what << ": " << id << " outside its container";
            for (size_t b = a + 1; b < visible.size(); ++b) {
                EXPECT_FALSE(visible[a].second.intersects(visible[b].second))
                    << what << ": " << id << " overlaps " << registry()[visible[b].first->getTag()].getId();
            }
        }
    };
    check("defaults");
    // Each page switch through all its pages, the others as they stand.
    int32_t switches = 0;
    int32_t pictures = 0;
    for (const LayoutEntry& entry : registry().layout) {
        if (entry.kind != PageSwitch || !entry.data) continue;
        int32_t selector = -1;
        for (int32_t i = 0; i < registry().size() && selector < 0; ++i)
            if (registry()[i].target == entry.data) selector = i;
        ASSERT_GE(selector, 0) << "page switch " << entry.name << " has no parameter";
        ++switches;
        ParameterRecord& record = registry()[selector];
        const float original = record.getNormalized();
        const int32_t first = static_cast<int32_t>(std::ceil(record.centre - record.halfRange));
        const int32_t last = static_cast<int32_t>(std::floor(record.centre + record.halfRange));
        for (int32_t page = first; page <= last; ++page) {
            plugin->setParameter(selector, record.toNormalized(static_cast<float>(page)));
            editor->idle();
            check(record.getId() + " = " + std::to_string(page));
            // One picture per page of the top-level switches.
            if (entry.name == "oscOrMat" || entry.name == "whatEg" || record.getId() == "EGTAB" ||
                record.getId() == "STAGES") {
                writePngArtifact(frame()->getBackBuffer(),
                                 "editor/page_" + record.getId() + "_" + std::to_string(page) + ".png");
                ++pictures;
            }
        }
        plugin->setParameter(selector, original);
        editor->idle();
    }
    EXPECT_GT(switches, 10);
    EXPECT_GT(pictures, 0);
}

TEST_F(EditorTest, OpenCloseAndReopenGiveTheSamePicture) {
    // The first idle after construction sends the learned controllers once (and so moves the focus).
    ASSERT_TRUE(editor->open(kFakeParent));
    editor->idle();
    editor->close();
    ASSERT_TRUE(editor->open(kFakeParent));
    editor->idle();
    const PixelImage first = frame()->getBackBuffer();
    editor->close();
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(editor->open(kFakeParent));
        editor->idle();
        const PixelImage& again = frame()->getBackBuffer();
        ASSERT_EQ(again.pixels.size(), first.pixels.size());
        size_t differing = 0;
        int32_t firstX = -1, firstY = -1;
        for (size_t p = 0; p < first.pixels.size(); ++p) {
            if (first.pixels[p] == again.pixels[p]) continue;
            if (differing++ == 0) {
                firstX = static_cast<int32_t>(p % static_cast<size_t>(first.width));
                firstY = static_cast<int32_t>(p / static_cast<size_t>(first.width));
            }
        }
        EXPECT_EQ(differing, 0u) << "first at " << firstX << ", " << firstY;
        editor->close();
    }
    // An open without a close: the next open tears the old window down first.
    ASSERT_TRUE(editor->open(kFakeParent));
    ASSERT_TRUE(editor->open(kFakeParent));
}

TEST_F(EditorTest, ADragOnAKnobAutomatesItsParameter) {
    ASSERT_TRUE(editor->open(kFakeParent));
    editor->idle();
    // The first knob that is visible.
    std::vector<std::pair<CControl*, CRect>> visible;
    collectVisibleControls(frame(), visible);
    CControl* knob = nullptr;
    CRect where;
    for (auto& [control, rect] : visible) {
        if (dynamic_cast<KAnimKnob*>(control)) {
            knob = control;
            where = rect;
            break;
        }
    }
    ASSERT_NE(knob, nullptr);
    const int32_t tag = knob->getTag();
    const float before = registry()[tag].getNormalized();
    const CPoint start(where.left + where.getWidth() / 2, where.top + where.getHeight() / 2);
    frame()->dispatchMouseDown(start, kLButton);
    frame()->dispatchMouseMoved(CPoint(start.x, start.y - 40), kLButton);
    frame()->dispatchMouseUp(CPoint(start.x, start.y - 40), 0);
    const float after = registry()[tag].getNormalized();
    EXPECT_NE(after, before);
    ASSERT_FALSE(automations.empty());
    EXPECT_EQ(automations.back().index, tag);
    EXPECT_FLOAT_EQ(automations.back().value, after);
    EXPECT_EQ(editor->getBigSliderTarget(), tag);
}

TEST_F(EditorTest, TheBigSliderAndTypedValuesSetTheFocusedParameterWithoutAutomation) {
    ASSERT_TRUE(editor->open(kFakeParent));
    const int32_t index = indexOf("MasterV");
    ASSERT_GE(index, 0);
    editor->setParameter(index, 0.25f);  // focus, as a control change does
    automations.clear();
    editor->setParameter(guiEditor::kTagBigSlider, 0.75f);
    EXPECT_FLOAT_EQ(registry()[index].getNormalized(), 0.75f);
    EXPECT_FLOAT_EQ(editor->getControl(index)->getValue(), 0.75f * editor->getControl(index)->getMax());
    if (CTextEdit* text = editor->getBigSliderText()) {
        text->setText("0.5*0.5");
        editor->setParameter(guiEditor::kTagTypedValue, 0.0f);
        EXPECT_FLOAT_EQ(registry()[index].getPlain(), 0.25f);
    }
    EXPECT_TRUE(automations.empty());
}

// Keys the host offers (effEditKeyDown / effEditKeyUp) go to the field or popup that has the keyboard,
// and stay the host's shortcuts when nothing of ours has it.
TEST_F(EditorTest, KeysTheHostOffersReachTheFocusedFieldOrPopupOnly) {
    ASSERT_TRUE(editor->open(kFakeParent));
    AEffect* record = plugin->getAeffect();
    auto keyDown = [&](VstInt32 character, VstIntPtr virt = 0, float modifiers = 0.0f) {
        return record->dispatcher(record, effEditKeyDown, character, virt, nullptr, modifiers);
    };
    auto keyUp = [&](VstInt32 character, VstIntPtr virt = 0) {
        return record->dispatcher(record, effEditKeyUp, character, virt, nullptr, 0.0f);
    };
    const int32_t index = indexOf("MasterV");
    ASSERT_GE(index, 0);
    editor->setParameter(index, 0.25f);  // the field shows the master volume
    CTextEdit* field = editor->getBigSliderText();
    ASSERT_NE(field, nullptr);

    EXPECT_EQ(keyDown(' ', kVstKeySpace), 0);  // the host's transport keeps its space bar
    EXPECT_EQ(keyUp(' ', kVstKeySpace), 0);
    EXPECT_EQ(keyDown('5'), 0);
    EXPECT_FLOAT_EQ(registry()[index].getNormalized(), 0.25f);

    kitClick(frame(), field->localToFrame(field->getViewSize()).getTopLeft().offset(3, 3));
    ASSERT_TRUE(field->isEditing());
    EXPECT_EQ(keyDown('a', 0, kVstModifierControl), 1);  // selects what the field shows
    for (VstInt32 c : {'0', '.'}) EXPECT_EQ(keyDown(c), 1);
    EXPECT_EQ(keyDown(0, kVstKeyNumpad0 + 5), 1);
    EXPECT_EQ(keyUp(0, kVstKeyNumpad0 + 5), 1);
    EXPECT_EQ(keyDown('s', 0, kVstModifierAlternate), 0);  // the host's menus keep their keys
    EXPECT_EQ(keyDown(0, kVstKeyF1), 0);
    EXPECT_EQ(keyDown(0, kVstKeyReturn), 1);  // commits and leaves the field
    EXPECT_FALSE(field->isEditing());
    EXPECT_FLOAT_EQ(registry()[index].getPlain(), 0.5f);
    EXPECT_EQ(keyUp(0, kVstKeyReturn), 1);  // the release of a key the field took
    EXPECT_EQ(keyDown(' ', kVstKeySpace), 0);

    // An open popup takes the keys until it closes.
    SpecialOptionMenu* menu = editor->getProgramMenu();
    ASSERT_NE(menu, nullptr);
    kitClick(frame(), menu->localToFrame(menu->getViewSize()).getTopLeft().offset(3, 3));
    ASSERT_TRUE(frame()->isPopupOpen());
    EXPECT_EQ(keyDown(' ', kVstKeySpace), 1);
    EXPECT_EQ(keyDown(0, kVstKeyEscape), 1);
    EXPECT_FALSE(frame()->isPopupOpen());
    EXPECT_EQ(keyUp(0, kVstKeyEscape), 1);
    EXPECT_EQ(keyDown(' ', kVstKeySpace), 0);
}

TEST_F(EditorTest, TheCaptionMarksTheFirstChangeOfAPatchParameter) {
    ASSERT_TRUE(editor->open(kFakeParent));
    SpecialOptionMenu* menu = editor->getProgramMenu();
    ASSERT_NE(menu, nullptr);
    editor->setProgramCaption("");
    editor->setParameter(indexOf("MasterV"), 0.3f);  // kept on preset load: no mark
    EXPECT_EQ(editor->getProgramCaption(), "");
    char name[kutrem_tavro::kProgramNameSize + 1] = {};
    plugin->getProgramName64(name);
    int32_t patch = -1;
    for (int32_t i = 0; i < registry().size() && patch < 0; ++i)
        if (!registry()[i].keepOnPresetLoad && editor->getControl(i)) patch = i;
    ASSERT_GE(patch, 0);
    editor->setParameter(patch, 0.3f);
    EXPECT_EQ(editor->getProgramCaption(), "* " + std::string(name) + " *");
}

TEST_F(EditorTest, HostChangesFromAnotherThreadReachTheControlsAtTheNextIdle) {
    ASSERT_TRUE(editor->open(kFakeParent));
    const int32_t index = indexOf("MasterV");
    CControl* control = editor->getControl(index);
    ASSERT_NE(control, nullptr);
    std::atomic<bool> stop{false};
    std::thread host([&] {
        for (int i = 0; i < 2000 && !stop; ++i) plugin->setParameter(index, (i % 100) / 100.0f);
        plugin->setParameter(index, 0.625f);
    });
    for (int i = 0; i < 50; ++i) editor->idle();
    host.join();
    editor->idle();
    EXPECT_FLOAT_EQ(control->getValue(), 0.625f * control->getMax());
}

TEST_F(EditorTest, LearnButtonsSelectAndTheFirstIdleSendsTheLearnedControllers) {
    ASSERT_TRUE(editor->open(kFakeParent));
    editor->idle();
    for (int32_t i = 0; i < guiEditor::kLearnButtons; ++i) {
        if (MegaKick* button = editor->getLearnButton(i)) {
            EXPECT_EQ(button->getValue(), 0.0f);
        }
    }
    editor->setParameter(guiEditor::kTagLearnA - 2, 1.0f);
    EXPECT_EQ(engine().ccLearnSlot, 2);
    editor->idle();
    if (MegaKick* button = editor->getLearnButton(2)) {
        EXPECT_EQ(button->getValue(), 1.0f);
    }
}

TEST_F(EditorTest, TypedValuesFollowTheirGrammar) {
    struct Case {
        const char* text;
        float value;
    } cases[] = {
        {"2/0", 16777216.0f}, {"4/-2", 4.0f / 1.1920929e-7f}, {"-5", -5.0f},  {"1e-3", -2.0f},
        {"-2*3", -6.0f},      {"2+-3", -1.0f},                {"12.5", 12.5f}, {"abc", 0.0f},
        {"  7", 7.0f},        {"", 0.0f},
    };
    for (const Case& c : cases) EXPECT_FLOAT_EQ(guiEditor::parseTypedValue(c.text), c.value) << c.text;
}

TEST_F(EditorTest, DestroyingThePluginWithTheWindowOpenClosesIt) {
    ASSERT_TRUE(editor->open(kFakeParent));
    // TearDown deletes the plug-in: nothing may leak or crash (checked under the sanitizers).
}

TEST_F(EditorTest, APresetChosenInTheMenuLoadsAndClearsTheCaption) {
    ASSERT_TRUE(editor->open(kFakeParent));
    editor->idle();  // the first idle sends the learned controllers (a change that marks the caption)
    SpecialOptionMenu* menu = editor->getProgramMenu();
    ASSERT_NE(menu, nullptr);
    ASSERT_GT(menu->getNbEntries(), 1);
    EXPECT_FALSE(editor->getProgramCaption().empty());
    // A choice in the popup, as the kit delivers it: the menu's value, then its listener.
    menu->setValue(1.0f);
    editor->valueChanged(menu);
    char name[kutrem_tavro::kProgramNameSize + 1] = {};
    plugin->getProgramName64(name);
    EXPECT_STREQ(name, menu->getEntry(1));
    EXPECT_EQ(editor->getProgramCaption(), "");
    // And the menu shows that entry: its picture is that of a menu holding only that entry's text.
    editor->idle();
    const CRect where = menu->localToFrame(menu->getViewSize());
    CFrame reference(CRect(0, 0, 1021, 715), nullptr, nullptr);
    auto* alone = new SpecialOptionMenu(where, nullptr, guiEditor::kTagProgramMenu);
    alone->addEntry(menu->getEntry(1));
    alone->setCurrent(0);
    reference.addView(alone);
    reference.idle();
    for (int32_t y = where.top; y < where.bottom; ++y) {
        for (int32_t x = where.left; x < where.right; ++x) {
            const size_t at = static_cast<size_t>(y) * 1021 + static_cast<size_t>(x);
            ASSERT_EQ(frame()->getBackBuffer().pixels[at], reference.getBackBuffer().pixels[at]) << x << ", " << y;
        }
    }
    // The next button steps to the following entry, the previous one back; neither wraps.
    editor->setParameter(guiEditor::kTagNext, 1.0f);
    EXPECT_EQ(menu->getCurrent(), 2 < menu->getNbEntries() ? 2 : 1);
    editor->setParameter(guiEditor::kTagPrevious, 1.0f);
    editor->setParameter(guiEditor::kTagPrevious, 1.0f);
    editor->setParameter(guiEditor::kTagPrevious, 1.0f);
    EXPECT_EQ(menu->getCurrent(), 0);
}

namespace {

// How a compact menu came to show its value when the musician clicks it.
// The entries of a popup's menu whose check column shows the mark, read from the drawn window.
std::vector<int32_t> tickedAsDrawn(CFrame* frame, const COptionMenu* menu) {
    constexpr uint32_t kMark = 0xFFEBEBEBu;  // the popup's text colour
    std::vector<int32_t> ticked;
    KitPopup* popup = frame->getPopup();
    const PixelImage& shown = frame->getBackBuffer();
    for (int32_t i = 0; popup && i < menu->getNbEntries(); ++i) {
        const CRect e = popup->getEntryRect(menu, i);
        int32_t marked = 0;
        for (int32_t y = std::max(e.top, 0); y < std::min(e.bottom, shown.height); ++y)
            for (int32_t x = std::max(e.left, 0); x < std::min(e.left + 12, shown.width); ++x)
                marked += shown.pixels[static_cast<size_t>(y) * static_cast<size_t>(shown.width) + x] == kMark;
        if (marked > 0) ticked.push_back(i);
    }
    return ticked;
}

enum class ShownBy {
    HostBeforeOpen,       // the host set the parameter, then opened the editor
    HostBeforeFirstIdle,  // the host set it between the open and the first idle
    HostAfterFirstIdle,   // the host set it once the window was drawn
    PresetChosen,         // a preset chosen in the program menu set it and revealed the menu
};

}  // namespace

// A compact menu set to a middle entry starts its popup's keys from that entry however the editor came
// to show it. Everything goes as a host does it: a new plug-in (so every menu meets its labels, pending
// since the records were made, at its first draw), the editor opened, idled and given keys through the
// plug-in's dispatcher, the window drawn before the click. Each run of key sequences has an editor of
// its own; Escape, which changes nothing, goes first.
TEST_F(EditorTest, AMenuSetToAMiddleEntryOpensThereHoweverTheEditorCameToShowIt) {
    preset_test::TempFolder folder;
    struct Keys {
        const char* what;
        std::vector<VstIntPtr> keys;
        int32_t move;  // from the middle entry
        bool picked;
    };
    const Keys escape{"Escape", {kVstKeyDown, kVstKeyEscape}, 0, false};
    const Keys down{"Down", {kVstKeyDown, kVstKeyReturn}, 1, true};
    const Keys up{"Up", {kVstKeyUp, kVstKeyReturn}, -1, true};
    const Keys enter{"Return alone", {kVstKeyReturn}, 0, true};
    const std::vector<std::vector<Keys>> everyKey = {{escape, down}, {up}, {enter}};
    const std::vector<std::vector<Keys>> oneRun = {{escape, down}};
    struct Setting {
        const char* id;
        int32_t entry;
    };
    struct Menu {
        ShownBy shownBy;
        Setting menu;
        std::vector<Setting> alongside;  // what the preset also sets: the switch that reveals the menu
        const std::vector<std::vector<Keys>>& runs;
    } menus[] = {
        {ShownBy::HostBeforeOpen, {"PC", 1}, {}, everyKey},  // Poly Mode Config at LEGATO
        {ShownBy::PresetChosen, {"O1Type", 2}, {{"O1On", 1}}, everyKey},
        {ShownBy::HostBeforeOpen, {"ARMIND", 2}, {}, oneRun},
        {ShownBy::HostBeforeFirstIdle, {"PC", 1}, {}, oneRun},
        {ShownBy::HostAfterFirstIdle, {"PC", 1}, {}, oneRun},
        {ShownBy::PresetChosen, {"F1T", 3}, {{"F1O", 1}}, oneRun},
    };
    const char* const shownBy[] = {"the host before the open", "the host before the first idle",
                                   "the host after the first idle", "a preset chosen"};
    auto normalized = [](const ParameterRecord& r, int32_t entry) {
        return static_cast<float>(entry) / std::round(2.0f * r.halfRange);
    };
    for (const Menu& m : menus) {
        if (m.shownBy == ShownBy::PresetChosen) {
            kutrem_tavro maker(nullptr);
            ParameterRegistry& made = *maker.engine->registry;
            for (const Setting& s : m.alongside)
                maker.setParameter(made.indexOf(s.id), normalized(made[made.indexOf(s.id)], s.entry));
            maker.setParameter(made.indexOf(m.menu.id), normalized(made[made.indexOf(m.menu.id)], m.menu.entry));
            std::filesystem::create_directories(folder.path("patches/Test/Menus"));
            std::string error;
            ASSERT_TRUE(savePresetFile(maker, folder.path("patches/Test/Menus/Revealing.tvp").string(), error))
                << error;
        }
        for (const std::vector<Keys>& run : m.runs) {
            const std::string menuWhat = std::string(m.menu.id) + " set by " + shownBy[static_cast<int>(m.shownBy)];
            automations.clear();
            kutrem_tavro host(editorHost);
            AEffect* record = host.getAeffect();
            auto dispatch = [&](VstInt32 opcode, VstIntPtr value = 0, void* ptr = nullptr) {
                return record->dispatcher(record, opcode, 0, value, ptr, 0.0f);
            };
            auto press = [&](const std::vector<VstIntPtr>& keys) {
                for (VstIntPtr key : keys) EXPECT_EQ(dispatch(effEditKeyDown, key), 1) << menuWhat;
            };
            auto* gui = static_cast<guiEditor*>(host.getEditor());
            ParameterRegistry& registry = *host.engine->registry;
            const int32_t index = registry.indexOf(m.menu.id);
            ASSERT_GE(index, 0) << menuWhat;
            ASSERT_NE(registry[index].itemsChanged, 0) << menuWhat << ": the labels wait for the first draw";
            auto setByHost = [&] { record->setParameter(record, index, normalized(registry[index], m.menu.entry)); };
            if (m.shownBy == ShownBy::PresetChosen) gui->getPresetBrowser().setRootFolder(folder.path("patches").string());

            if (m.shownBy == ShownBy::HostBeforeOpen) setByHost();
            ASSERT_NE(dispatch(effEditOpen, 0, kFakeParent), 0) << menuWhat;
            if (m.shownBy == ShownBy::HostBeforeFirstIdle) setByHost();
            dispatch(effEditIdle);
            if (m.shownBy == ShownBy::HostAfterFirstIdle) setByHost();
            if (m.shownBy == ShownBy::PresetChosen) {
                // The musician picks the preset: nothing matches the program yet, so Down goes to the first.
                SpecialOptionMenu* programs = gui->getProgramMenu();
                ASSERT_NE(programs, nullptr) << menuWhat;
                kitClick(gui->getFrame(), programs->localToFrame(programs->getViewSize()).getTopLeft().offset(3, 3));
                dispatch(effEditIdle);
                EXPECT_EQ(tickedAsDrawn(gui->getFrame(), programs), std::vector<int32_t>{}) << menuWhat;
                if (&run == &m.runs.front())
                    writePngArtifact(gui->getFrame()->getBackBuffer(), "editor/program_popup_no_preset_loaded.png");
                press({kVstKeyDown, kVstKeyReturn});
                ASSERT_EQ(preset_test::programNameOf(host), "Revealing") << menuWhat;
                automations.clear();
            }
            dispatch(effEditIdle);

            auto* menu = dynamic_cast<TinyMenu*>(gui->getControl(index));
            ASSERT_NE(menu, nullptr) << menuWhat;
            ASSERT_NE(menu->getFrame(), nullptr) << menuWhat << ": the menu shows";
            ASSERT_FLOAT_EQ(menu->getValue(), static_cast<float>(m.menu.entry)) << menuWhat;
            for (int32_t i = 0; i < menu->treeMenu->getNbEntries(); ++i)
                ASSERT_EQ(menu->treeMenu->getSubMenuOfEntry(i), nullptr) << menuWhat << ": named entries only";
            const CRect where = menu->localToFrame(menu->getViewSize());
            for (const Keys& k : run) {
                const std::string what = menuWhat + ", " + k.what;
                kitClick(gui->getFrame(), CPoint(where.left + 4, where.top + where.getHeight() / 2));
                ASSERT_TRUE(gui->getFrame()->isPopupOpen()) << what;
                dispatch(effEditIdle);
                EXPECT_EQ(tickedAsDrawn(gui->getFrame(), menu->treeMenu), std::vector<int32_t>{m.menu.entry}) << what;
                if (&run == &m.runs.front() && &k == &run.front())
                    writePngArtifact(gui->getFrame()->getBackBuffer(), "editor/menu_popup_" + std::string(m.menu.id) +
                                                                           "_" + std::to_string(static_cast<int>(m.shownBy)) + ".png");
                press(k.keys);
                EXPECT_FALSE(gui->getFrame()->isPopupOpen()) << what;
                const int32_t expected = m.menu.entry + k.move;
                EXPECT_FLOAT_EQ(menu->getValue(), static_cast<float>(expected)) << what;
                EXPECT_EQ(static_cast<int32_t>(std::lround(registry[index].getNormalized() * menu->getMax())), expected)
                    << what;
                bool automated = false;
                for (const Automation& a : automations) automated = automated || a.index == index;
                EXPECT_EQ(automated, k.picked) << what;
                if (gui->getFrame()->isPopupOpen()) press({kVstKeyEscape});
            }
            dispatch(effEditClose);
        }
    }
}

namespace {

// Pixels that differ between two pictures of the same size, with the first one's position.
std::string pictureDifference(const PixelImage& a, const PixelImage& b) {
    if (a.width != b.width || a.height != b.height) return "sizes differ";
    size_t differing = 0;
    size_t first = 0;
    for (size_t p = 0; p < a.pixels.size(); ++p) {
        if (a.pixels[p] == b.pixels[p]) continue;
        if (differing++ == 0) first = p;
    }
    if (differing == 0) return "";
    return std::to_string(differing) + " pixels, first at " + std::to_string(first % static_cast<size_t>(a.width)) +
           ", " + std::to_string(first / static_cast<size_t>(a.width));
}

// The parameter that selects the pages of each page switch, with its first and last page.
struct PageSelector {
    int32_t index;
    int32_t first;
    int32_t last;
};
std::vector<PageSelector> pageSelectors(ParameterRegistry& registry) {
    std::vector<PageSelector> selectors;
    for (const LayoutEntry& entry : registry.layout) {
        if (entry.kind != PageSwitch || !entry.data) continue;
        for (int32_t i = 0; i < registry.size(); ++i) {
            if (registry[i].target != entry.data) continue;
            const ParameterRecord& record = registry[i];
            selectors.push_back({i, static_cast<int32_t>(std::ceil(record.centre - record.halfRange)),
                                 static_cast<int32_t>(std::floor(record.centre + record.halfRange))});
            break;
        }
    }
    return selectors;
}

// The shared picture the root container's background shows.
const RunImage* rootBackground(guiEditor* editor) {
    SkinNode* root = editor->getRootNode();
    if (!root || !root->view) return nullptr;
    const auto* bitmap = dynamic_cast<const RunBitmap*>(root->view->getBackground());
    return bitmap ? bitmap->getImage() : nullptr;
}

}  // namespace

// The skin is decoded once and shared: a second instance's editor, opened while the first is open, and a
// reopen draw every page exactly as the editor that composed the shared backgrounds.
TEST_F(EditorTest, EditorsOfTwoInstancesShareOneDecodedSkinAndDrawTheSame) {
    const int32_t decodesBefore = DecodedSkin::decodeCount();
    kutrem_tavro other(editorHost);
    auto* second = static_cast<guiEditor*>(other.getEditor());
    // Switched on, the toggles show the looks they made from their backgrounds.
    int32_t toggle = -1;
    for (int32_t i = 0; i < registry().size(); ++i) {
        const ParameterRecord& record = registry()[i];
        if (record.curve == Stepped && record.centre == 0.5f && record.halfRange == 0.5f && !record.hasItems() &&
            !record.isTabSelector && !record.keepOnPresetLoad) {
            plugin->setParameter(i, 1.0f);
            other.setParameter(i, 1.0f);
            toggle = i;
        }
    }
    ASSERT_GE(toggle, 0);
    ASSERT_TRUE(editor->open(kFakeParent));
    const int32_t decodesAfterFirst = DecodedSkin::decodeCount();
    EXPECT_LE(decodesAfterFirst - decodesBefore, 1);
    ASSERT_TRUE(second->open(kFakeParent));
    // Both focus one toggle (the first idle focuses a learned controller by its sent value, which a reopen
    // shows as the parameter's stored value).
    for (guiEditor* each : {editor, second}) {
        each->idle();
        each->setParameter(toggle, 1.0f);
        each->idle();
    }
    ASSERT_NE(rootBackground(editor), nullptr);
    EXPECT_EQ(rootBackground(editor), rootBackground(second));  // one copy of the pixels

    auto compareEveryPage = [&](const std::string& when) {
        EXPECT_EQ(pictureDifference(frame()->getBackBuffer(), second->getFrame()->getBackBuffer()), "") << when;
        for (const PageSelector& selector : pageSelectors(registry())) {
            const ParameterRecord& record = registry()[selector.index];
            const float original = record.getNormalized();
            for (int32_t page = selector.first; page <= selector.last; ++page) {
                const float value = record.toNormalized(static_cast<float>(page));
                plugin->setParameter(selector.index, value);
                other.setParameter(selector.index, value);
                editor->idle();
                second->idle();
                EXPECT_EQ(pictureDifference(frame()->getBackBuffer(), second->getFrame()->getBackBuffer()), "")
                    << when << ": " << record.getId() << " = " << page;
            }
            plugin->setParameter(selector.index, original);
            other.setParameter(selector.index, original);
        }
        editor->idle();
        second->idle();
    };
    compareEveryPage("second instance");
    writePngArtifact(second->getFrame()->getBackBuffer(), "editor/second_instance.png");

    editor->close();
    ASSERT_TRUE(editor->open(kFakeParent));
    editor->idle();
    compareEveryPage("reopen");
    EXPECT_EQ(DecodedSkin::decodeCount(), decodesAfterFirst);
    second->close();
}

// Two instances' editors opened, drawn and closed on two threads at once share one skin (run under
// ThreadSanitizer too).
TEST(SharedSkinThreads, EditorsOpenedOnTwoThreadsAtOnceShareOneSkin) {
    kitSetOffscreenOnly(true);
    {
        kutrem_tavro first(editorHost);
        kutrem_tavro second(editorHost);
        guiEditor* const editors[2] = {static_cast<guiEditor*>(first.getEditor()),
                                       static_cast<guiEditor*>(second.getEditor())};
        const int32_t decodesBefore = DecodedSkin::decodeCount();
        std::atomic<int32_t> ready{0};
        std::atomic<int32_t> opened{0};
        auto run = [&](guiEditor* editor) {
            ready.fetch_add(1);
            while (ready.load() < 2) std::this_thread::yield();
            for (int round = 0; round < 3; ++round) {
                if (editor->open(kFakeParent)) opened.fetch_add(1);
                editor->idle();
                editor->close();
            }
            editor->open(kFakeParent);
            editor->idle();
        };
        std::thread a(run, editors[0]);
        std::thread b(run, editors[1]);
        a.join();
        b.join();
        EXPECT_EQ(opened.load(), 6);
        EXPECT_LE(DecodedSkin::decodeCount() - decodesBefore, 1);
        ASSERT_NE(rootBackground(editors[0]), nullptr);
        EXPECT_EQ(rootBackground(editors[0]), rootBackground(editors[1]));
        EXPECT_EQ(pictureDifference(editors[0]->getFrame()->getBackBuffer(), editors[1]->getFrame()->getBackBuffer()),
                  "");
    }
    kitSetOffscreenOnly(false);
}
