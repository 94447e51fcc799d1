// The preset browser with its three menus: filling them from the tree, following the selection,
// selecting an entry by name, loading the selected preset and the save flow with its dialogs (answered
// by injection), the overwrite question and the selection of the saved file.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "gui/kit.h"
#include "gui/kit_testing.h"
#include "plugin/kutrem_tavro.h"
#include "presets/preset_browser.h"
#include "presets/preset_file.h"
#include "presets/preset_test_support.h"
#include "widgets/menus.h"
#include "working_folder.h"

namespace {

using preset_test::bytesOf;
using preset_test::readAll;
using preset_test::TempFolder;

// Collects every entry of a menu in order, so a test can compare a menu's whole contents at once.
std::vector<std::string> entries(const COptionMenu* menu) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < menu->getNbEntries(); ++i) out.emplace_back(menu->getEntry(i));
    return out;
}

// Each test gets a fresh temporary folder, a fresh plugin and a browser bound to it, with three
// menus created on the heap and released in TearDown through forget rather than delete.
struct PresetBrowserTest : ::testing::Test {
    TempFolder folder;
    std::unique_ptr<kutrem_tavro> plugin = std::make_unique<kutrem_tavro>(nullptr);
    PresetBrowser browser{plugin.get()};
    COptionMenu* bank = new COptionMenu(CRect(0, 0, 100, 20));
    COptionMenu* category = new COptionMenu(CRect(0, 20, 100, 40));
    COptionMenu* program = new SpecialOptionMenu(CRect(0, 40, 100, 60), nullptr, -5);
    // Holds every text the browser hands to its caption handler, in order, so tests can check both
    // what was shown and how many times.
    std::vector<std::string> captions;

    void SetUp() override {
        // Clears dialog answers and records left by an earlier test, so each test starts with none
        // queued.
        kitResetDialogs();
        browser.attachMenus(nullptr, bank, category, program);
        browser.setRootFolder(folder.path("patches").string());
        browser.setCaptionHandler([this](const std::string& text) { captions.push_back(text); });
    }
    void TearDown() override {
        kitResetDialogs();
        // Detaches the menus before releasing them, so the browser keeps no pointer to menus that
        // are gone.
        browser.detachMenus();
        for (COptionMenu* menu : {bank, category, program}) menu->forget();
    }
    std::string programName() { return preset_test::programNameOf(*plugin); }
    std::vector<uint8_t> chunk() { return preset_test::presetChunkOf(*plugin); }
    // A bank of a few categories with presets holding the current program.
    void makeTree() {
        // Taken once, so every preset written below holds the same bytes of the current program.
        const std::vector<uint8_t> bytes = chunk();
        // Brovane/Lead holds both Lead.tvp and Lead.fxp; the program menu later lists "Lead"
        // twice, so both extensions show up as entries.
        for (const char* file : {"Zeta/Keys/E Piano.tvp", "Brovane/Bass/Sub.tvp", "Brovane/Bass/Acid.tvp",
                                 "Brovane/Lead/Lead.tvp", "Brovane/Lead/Lead.fxp", "Brovane/Lead/Solo.tvp"})
            folder.write(std::string("patches/") + file, bytes);
        // A category folder with no presets, which still appears in the category menu as "Empty".
        folder.folder("patches/Brovane/Empty");
        folder.folder("patches/Alpha");  // a bank without categories
    }
    // Each menu is refilled right after the menu above it changes, and only then given its own
    // index, so an index is never applied to the entries of the previous bank or category.
    void select(int32_t b, int32_t c, int32_t p) {
        bank->setCurrent(b);
        browser.refillCategoryMenu();
        category->setCurrent(c);
        browser.refillProgramMenu();
        program->setCurrent(p);
    }
};

}  // namespace

TEST_F(PresetBrowserTest, NoBanksShowsPlaceholdersAndDoesNothing) {
    // With no bank folders, the bank menu stays empty and the other two show placeholders, and
    // both loading and saving do nothing.
    browser.scanPresetFolders();
    EXPECT_TRUE(entries(bank).empty());
    EXPECT_EQ(entries(category), std::vector<std::string>{kNoBanksEntry});
    EXPECT_EQ(entries(program), std::vector<std::string>{kNoProgramEntry});
    const std::string before = programName();
    browser.loadSelectedPreset();
    browser.savePreset();
    EXPECT_TRUE(kitTakeDialogRecord().empty());  // no dialog, no message
    EXPECT_EQ(programName(), before);
    EXPECT_TRUE(captions.empty());
}

TEST_F(PresetBrowserTest, MenusFollowTheTreeAndTheSelection) {
    makeTree();
    browser.scanPresetFolders();
    // The expected order puts "Brovane" before "Alpha", so bank order is not plain alphabetical.
    // After the scan, the first bank, its first category (Bass) and that category's first program
    // (Acid) are selected.
    EXPECT_EQ(entries(bank), (std::vector<std::string>{"Brovane", "Alpha", "Zeta"}));
    EXPECT_EQ(entries(category), (std::vector<std::string>{"Bass", "Empty", "Lead"}));
    EXPECT_EQ(entries(program), (std::vector<std::string>{"Acid", "Sub"}));
    EXPECT_EQ(program->getCurrent(), 0);

    select(0, 1, 0);  // a category without presets
    EXPECT_TRUE(entries(program).empty());
    select(1, 0, 0);  // a bank without categories
    EXPECT_TRUE(entries(category).empty());
    EXPECT_TRUE(entries(program).empty());

    // The search crosses banks and categories: "Lead" is found in Brovane/Lead at category index
    // 2, and the first of its two "Lead" entries is selected.
    browser.selectProgramEntry("Lead");
    EXPECT_EQ(bank->getCurrent(), 0);
    EXPECT_EQ(category->getCurrent(), 2);
    EXPECT_EQ(entries(program), (std::vector<std::string>{"Lead", "Lead", "Solo"}));
    EXPECT_EQ(program->getCurrent(), 0);
    browser.selectProgramEntry("E Piano");
    EXPECT_EQ(bank->getCurrent(), 2);
    // No entry of that exact name: nothing changes.
    browser.selectProgramEntry("e piano");
    // The lookup is exact, so "e piano" and "Missing" both fail and leave the Zeta selection
    // unchanged.
    browser.selectProgramEntry("Missing");
    EXPECT_EQ(bank->getCurrent(), 2);
    EXPECT_EQ(entries(program), std::vector<std::string>{"E Piano"});
}

TEST_F(PresetBrowserTest, LoadingAppliesTheEntryOrReportsWhy) {
    makeTree();
    // The broken file sorts between Acid and Sub, so the Bass programs become Acid, Broken, Sub.
    folder.write("patches/Brovane/Bass/Broken.tvp", bytesOf("KelvanOst"));  // ends inside the stamp
    browser.scanPresetFolders();
    // Index 2 is therefore Sub. A successful load sets the program name and hands the caption
    // handler one empty string.
    select(0, 0, 2);  // Sub
    browser.loadSelectedPreset();
    EXPECT_EQ(programName(), "Sub");
    EXPECT_EQ(captions, std::vector<std::string>{""});
    EXPECT_TRUE(kitTakeDialogRecord().empty());

    // A failed load keeps the loaded program and the caption and shows one message that names the
    // file.
    select(0, 0, 1);  // Broken
    browser.loadSelectedPreset();
    EXPECT_EQ(programName(), "Sub");
    EXPECT_EQ(captions.size(), 1u);  // the caption stays
    const std::vector<KitDialogRecord> shown = kitTakeDialogRecord();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, KitDialogKind::message);
    EXPECT_NE(shown[0].text.find("Broken.tvp"), std::string::npos);
}

// The program menu ticks its selected entry only while the program is that preset. A program that no
// entry matches ("- init -", a sound made from scratch) ticks nothing: the keys start from the first
// entry, and Return before any arrow loads nothing over the sound.
TEST_F(PresetBrowserTest, TheProgramMenuTicksOnlyThePresetThatIsLoaded) {
    makeTree();
    const KitKey up = KitKey::fromVirtual(kKitKeyUp), down = KitKey::fromVirtual(kKitKeyDown);
    const KitKey enter = KitKey::fromVirtual(kKitKeyReturn), escape = KitKey::fromVirtual(kKitKeyEscape);
    // Loaded matches an entry. Fresh and Renamed match none, so the menu ticks nothing and the
    // keys start from the first entry.
    enum Program { Loaded, Fresh, Renamed };  // "Acid" loaded; "- init -" as the editor opens; renamed
    struct Case {
        const char* what;
        Program program;
        std::vector<KitKey> keys;
        const char* loaded;  // what the keys load; null for nothing
    } cases[] = {
        {"matching, Return alone loads it again", Loaded, {enter}, "Acid"},
        {"matching, Down", Loaded, {down, enter}, "Sub"},
        {"matching, Escape", Loaded, {down, escape}, nullptr},
        {"unmatched, Return alone chooses nothing", Fresh, {enter}, nullptr},
        {"unmatched, Down starts at the first entry", Fresh, {down, enter}, "Acid"},
        {"unmatched, Up starts at the first entry", Fresh, {up, enter}, "Acid"},
        {"unmatched, Down Down", Fresh, {down, down, enter}, "Sub"},
        {"unmatched, Escape", Fresh, {down, escape}, nullptr},
        {"renamed after the load, Return alone", Renamed, {enter}, nullptr},
        {"renamed after the load, Down", Renamed, {down, enter}, "Acid"},
    };
    // The editor loads the selected entry when the popup reports a choice.
    struct Loader : CControlListener {
        // Stands in for the editor: a choice reported by the popup loads the selected entry.
        PresetBrowser* browser;
        void valueChanged(CControl*) override { browser->loadSelectedPreset(); }
    } loader;
    loader.browser = &browser;
    program->setListener(&loader);
    for (const Case& c : cases) {
        // Each case rescans first, so it starts from the tree and not from the selection left by
        // the previous case.
        browser.scanPresetFolders();
        if (c.program == Fresh) {
            plugin->setProgramName64("- init -");
            browser.selectProgramEntry("- init -");
        } else {
            select(0, 0, 0);
            browser.loadSelectedPreset();
            ASSERT_EQ(programName(), "Acid") << c.what;
            if (c.program == Renamed) plugin->setProgramName64("Acid Bright");
        }
        const std::string before = programName();
        captions.clear();
        CFrame frame(CRect(0, 0, 300, 200), nullptr, nullptr);
        // removeView with true releases the view, so the menu is retained first; it then survives
        // each case and is still there for TearDown.
        program->remember();
        frame.addView(program);
        // (10, 50) lies inside the program menu's rectangle (0, 40 to 100, 60), so the click opens
        // its popup.
        kitClick(&frame, CPoint(10, 50));
        ASSERT_TRUE(frame.isPopupOpen()) << c.what;
        for (const KitKey& key : c.keys) EXPECT_TRUE(frame.dispatchKeyDown(key)) << c.what;
        // Closing a popup that is still open keeps the next case from starting with it open.
        if (frame.isPopupOpen()) {
            EXPECT_EQ(c.loaded, nullptr) << c.what << ": the popup stays open only when nothing was chosen";
            frame.dispatchKeyDown(escape);
        }
        EXPECT_FALSE(frame.isPopupOpen()) << c.what;
        EXPECT_EQ(programName(), c.loaded ? c.loaded : before) << c.what;
        EXPECT_EQ(captions, c.loaded ? std::vector<std::string>{""} : std::vector<std::string>{}) << c.what;
        frame.removeView(program, true);
    }
    program->setListener(nullptr);
}

TEST_F(PresetBrowserTest, SaveProposesASafeNameAndSelectsTheSavedFile) {
    makeTree();
    browser.scanPresetFolders();
    select(0, 0, 0);
    // The proposed name turns '/', ':' and '?' each into '_' and keeps the space, so "A/B: C?"
    // becomes "A_B_ C_.tvp" in the selected Bass folder.
    plugin->setProgramName64("A/B: C?");
    const std::string leadFolder = folder.path("patches/Brovane/Lead").string();
    kitInjectDialogAnswer({true, leadFolder + "/Bright.tvp"});
    browser.savePreset();

    const std::vector<KitDialogRecord> shown = kitTakeDialogRecord();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, KitDialogKind::saveFile);
    EXPECT_EQ(shown[0].request.proposedPath, folder.path("patches/Brovane/Bass/A_B_ C_.tvp").string());
    EXPECT_EQ(shown[0].request.defaultExtension, "tvp");
    ASSERT_EQ(shown[0].request.filters.size(), 2u);
    EXPECT_EQ(shown[0].request.filters[0].second, "*.tvp");

    // The saved file's stem becomes the program name. The menus move to Brovane/Lead, index 2, and
    // select the new entry. The handler is first given the name and then the empty string of the
    // reload.
    EXPECT_EQ(programName(), "Bright");
    EXPECT_EQ(readAll(leadFolder + "/Bright.tvp"), chunk());
    EXPECT_EQ(bank->getCurrent(), 0);
    EXPECT_EQ(category->getCurrent(), 2);
    EXPECT_STREQ(program->getEntry(program->getCurrent()), "Bright");
    EXPECT_EQ(captions, (std::vector<std::string>{"Bright", ""}));
}

TEST_F(PresetBrowserTest, SaveOutsideTheTreeKeepsTheNameAsCaption) {
    makeTree();
    browser.scanPresetFolders();
    kitInjectDialogAnswer({true, folder.path("elsewhere.tvp").string()});
    browser.savePreset();
    // A file outside the tree leaves the selection where it was. The caption is the name alone,
    // with no empty string after it.
    EXPECT_EQ(programName(), "elsewhere");
    EXPECT_EQ(bank->getCurrent(), 0);
    EXPECT_EQ(captions, std::vector<std::string>{"elsewhere"});
}

TEST_F(PresetBrowserTest, OverwriteAsksFirstAndNoChangesNothing) {
    makeTree();
    browser.scanPresetFolders();
    const std::string target = folder.write("patches/Brovane/Bass/Old.tvp", bytesOf("old bytes"));
    plugin->setProgramName64("Mine");
    // Two answers are queued in order: the file dialog, then the overwrite question.
    kitInjectDialogAnswer({true, target});
    kitInjectDialogAnswer({false, {}});  // No
    browser.savePreset();
    std::vector<KitDialogRecord> shown = kitTakeDialogRecord();
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].kind, KitDialogKind::yesNo);
    // The question text is the target path followed by kOverwriteQuestion. Answering No leaves the
    // old bytes and the program name as they were.
    EXPECT_EQ(shown[1].text, target + kOverwriteQuestion);
    EXPECT_EQ(readAll(target), bytesOf("old bytes"));
    EXPECT_EQ(programName(), "Mine");

    kitInjectDialogAnswer({true, target});
    kitInjectDialogAnswer({true, {}});  // Yes
    browser.savePreset();
    // Answering Yes writes the current chunk, and the name becomes the file's stem, "Old".
    EXPECT_EQ(readAll(target), chunk());
    EXPECT_EQ(programName(), "Old");

    // A cancelled dialog changes nothing.
    kitInjectDialogAnswer({false, {}});
    browser.savePreset();
    EXPECT_EQ(programName(), "Old");
}

TEST_F(PresetBrowserTest, AFailedSaveReportsAndKeepsName) {
    makeTree();
    browser.scanPresetFolders();
    // A folder is made at the target path, so the target looks like an existing file, yet writing
    // to it cannot succeed.
    folder.write("patches/Brovane/Bass/Taken.tvp/inside", bytesOf("x"));  // a folder of that name
    plugin->setProgramName64("Mine");
    kitInjectDialogAnswer({true, folder.path("patches/Brovane/Bass/Taken.tvp").string()});
    kitInjectDialogAnswer({true, {}});
    browser.savePreset();
    const std::vector<KitDialogRecord> shown = kitTakeDialogRecord();
    // Three dialogs are shown: the save dialog, the overwrite question answered Yes, and a message
    // reporting the failure. The name, the captions and the folder's contents are left unchanged.
    ASSERT_EQ(shown.size(), 3u);
    EXPECT_EQ(shown[2].kind, KitDialogKind::message);
    EXPECT_EQ(programName(), "Mine");
    EXPECT_TRUE(captions.empty());
    EXPECT_EQ(readAll(folder.path("patches/Brovane/Bass/Taken.tvp/inside")), bytesOf("x"));
}

TEST_F(PresetBrowserTest, TypedNamesAreMadeSafe) {
    makeTree();
    browser.scanPresetFolders();
    const std::string bass = folder.path("patches/Brovane/Bass").string();
    // The leading dot and the tab each become '_', so ".hidden\t.tvp" is saved as "_hidden_.tvp".
    kitInjectDialogAnswer({true, bass + "/.hidden\t.tvp"});
    browser.savePreset();
    EXPECT_EQ(programName(), "_hidden_");
    EXPECT_FALSE(readAll(bass + "/_hidden_.tvp").empty());
    EXPECT_STREQ(program->getEntry(program->getCurrent()), "_hidden_");
}

TEST_F(PresetBrowserTest, ANameWithoutAFolderSavesIntoTheSelectedCategory) {
    // As the systems' save dialogs do: a plain name lies in the proposed folder, one with a folder is
    // taken from there, never from the host's working folder.
    makeTree();
    browser.scanPresetFolders();
    // The host's working folder points at a folder of its own, so the final check can prove that
    // nothing was written there.
    const WorkingFolderGuard work(folder.path("host"));
    struct Case {
        const char* answer;
        const char* file;
        int32_t category;
    } cases[] = {
        {"Plain", "patches/Brovane/Bass/Plain.tvp", 0},
        {"../Lead/Up One", "patches/Brovane/Lead/Up One.tvp", 2},
    };
    for (const Case& c : cases) {
        select(0, 0, 0);
        kitInjectDialogAnswer({true, c.answer});
        browser.savePreset();
        EXPECT_EQ(readAll(folder.path(c.file).string()), chunk()) << c.answer;
        EXPECT_EQ(category->getCurrent(), c.category) << c.answer;
        EXPECT_STREQ(program->getEntry(program->getCurrent()), programName().c_str()) << c.answer;
    }
    EXPECT_TRUE(work.listing().empty());
}
