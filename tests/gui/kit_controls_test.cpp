// The kit's option menu with its popup, the text field and the dialogs, driven off screen.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "gui/kit_popup.h"
#include "gui/kit_test_support.h"
#include "gui/kit_testing.h"
#include "gui/png_artifact.h"
#include "gui/kit_pixel_image.h"
#include "os/os.h"

namespace {

// Records setValue calls of the menu holding a chosen entry.
class RecordingMenu : public COptionMenu {
public:
    // The two null arguments go to COptionMenu as they are; with a null log the override only
    // forwards.
    RecordingMenu(const CRect& r, CControlListener* l, int32_t tag, int32_t style, EventLog* eventLog,
                  const std::string& menuName)
        : COptionMenu(r, l, tag, nullptr, nullptr, style), log(eventLog), name(menuName) {}
    // Logging before forwarding puts this entry ahead of the listener's entry in the log, and the
    // expected strings below rely on that order.
    void setValue(float v) override {
        if (log)
            log->add(name + ".setValue(" + std::to_string(static_cast<int>(v)) + ")");
        COptionMenu::setValue(v);
    }
    EventLog* log;
    std::string name;
};

// A control holding a menu that sits in no container and forwards its attach and detach, as the
// editor's compact menus do.
class MenuHolder : public CControl {
public:
    // gLiveTestViews counts the holders alive. TearDown expects zero, so a holder that its frame
    // never destroys fails the test.
    MenuHolder(const CRect& r, COptionMenu* m) : CControl(r), menu(m) { ++gLiveTestViews; }
    ~MenuHolder() override {
        // The holder owns the menu because the menu sits in no container that would delete it.
        delete menu;
        --gLiveTestViews;
    }
    // Passing the parent on is what lets the popup find the frame, as the submenu test notes.
    bool attached(CView* parent) override {
        CControl::attached(parent);
        menu->attached(parent);
        return true;
    }
    bool removed(CView* parent) override {
        CControl::removed(parent);
        menu->removed(parent);
        return true;
    }
    // A press on the holder goes straight to the menu, and that is how clicking the holder opens
    // the popup in the tests.
    int32_t onMouseDown(CPoint where, int32_t buttons) override { return menu->onMouseDown(where, buttons); }
    COptionMenu* menu;
};

class KitControlsTest : public ::testing::Test {
protected:
    // Resetting both here and in TearDown keeps the view count, injected dialog answers and dialog
    // records from leaking between tests.
    void SetUp() override {
        gLiveTestViews = 0;
        kitResetDialogs();
    }
    void TearDown() override {
        kitResetDialogs();
        EXPECT_EQ(gLiveTestViews, 0);
    }
};

TEST_F(KitControlsTest, EntriesCurrentAndCheckMarks) {
    COptionMenu menu(CRect(0, 0, 50, 12));
    EXPECT_EQ(menu.getCurrent(), -1);
    EXPECT_EQ(menu.getMin(), 0.0f);
    EXPECT_EQ(menu.getMax(), 1.0f);
    menu.addEntry("-");  // taken literally, no separator parsing
    menu.addEntry("a\\b");
    menu.addEntry("same");
    menu.addEntry("same");
    EXPECT_EQ(menu.getNbEntries(), 4);
    EXPECT_STREQ(menu.getEntry(0), "-");
    // The first of two equal entries wins, and the match is case-sensitive.
    EXPECT_EQ(menu.getIndex("same"), 2);
    EXPECT_EQ(menu.getIndex("Same"), -1);
    EXPECT_EQ(menu.getEntry(4), nullptr);
    // Three bytes hold two characters and the terminator, so "a\b" comes back cut to "a\".
    char small[3];
    EXPECT_TRUE(menu.getEntry(1, small, sizeof small));
    EXPECT_STREQ(small, "a\\");
    EXPECT_TRUE(menu.setCurrent(3));
    // An index past the last entry is refused and leaves the current entry at 3.
    EXPECT_FALSE(menu.setCurrent(4));
    EXPECT_EQ(menu.getCurrent(), 3);
    menu.checkEntry(0, true);
    menu.checkEntry(2, true);
    // checkEntryAlone marks one entry and clears every other mark, including those on 0 and 2 set
    // just above.
    menu.checkEntryAlone(1);
    EXPECT_FALSE(menu.isCheckEntry(0));
    EXPECT_TRUE(menu.isCheckEntry(1));
    EXPECT_FALSE(menu.isCheckEntry(2));

    // The submenu is made on the heap because adding it hands it to the menu, whose removeAllEntry
    // frees it.
    auto* sub = new COptionMenu(CRect(0, 0, 0, 0));
    sub->addEntry("x");
    menu.addEntry(sub, "group");
    EXPECT_EQ(menu.getSubMenu(0), sub);
    EXPECT_EQ(menu.getSubMenu(1), nullptr);
    // getSubMenu counts submenus only, so 0 is the first submenu, while getSubMenuOfEntry takes
    // the entry's own index, 4 here.
    EXPECT_EQ(menu.getSubMenuOfEntry(4), sub);
    menu.removeAllEntry();  // frees the submenu (ASan checks)
    EXPECT_EQ(menu.getNbEntries(), 0);
    EXPECT_EQ(menu.getCurrent(), -1);
}

TEST_F(KitControlsTest, PopupChoiceReachesTheHoldingMenusSetValueThenItsListener) {
    EventLog log;
    RecordingListener listener(&log);
    // Runs after the listener logs; reading getCurrent there shows the chosen entry is already set
    // when the listener is called.
    listener.then = [&](CControl* c) { log.add("current=" + std::to_string(static_cast<COptionMenu*>(c)->getCurrent())); };
    CFrame frame(CRect(0, 0, 300, 200), nullptr, nullptr);
    auto* menu = new RecordingMenu(CRect(10, 10, 110, 24), &listener, -5, kCheckStyle, &log, "bank");
    for (const char* text : {"one", "two", "three"})
        menu->addEntry(text);
    menu->setCurrent(0);
    frame.addView(menu);

    // A right-button press opens the popup as well.
    kitClick(&frame, CPoint(20, 15), kRButton);
    ASSERT_TRUE(frame.isPopupOpen());
    EXPECT_EQ(frame.getPopupMenu(), menu);
    EXPECT_EQ(frame.getMouseCapture(), nullptr);  // the popup holds the mouse
    // The popup opens below the menu's lower edge.
    const CRect first = frame.getPopup()->getEntryRect(menu, 0);
    EXPECT_GE(first.top, 24);
    // Index 7 is past the three entries: the call fails and the popup stays open for the next
    // choice.
    EXPECT_FALSE(frame.choosePopupEntry(menu, 7));
    EXPECT_TRUE(frame.choosePopupEntry(menu, 2));
    EXPECT_FALSE(frame.isPopupOpen());
    EXPECT_EQ(log.joined(), "bank.setValue(2) listener(-5) current=2");

    // A click on a shown entry chooses it the same way.
    log.events.clear();
    kitClick(&frame, CPoint(20, 15));
    ASSERT_TRUE(frame.isPopupOpen());
    const CRect second = frame.getPopup()->getEntryRect(menu, 1);
    ASSERT_FALSE(second.isEmpty());
    frame.dispatchMouseMoved(CPoint(second.left + 5, second.top + 5), 0);
    kitClick(&frame, CPoint(second.left + 5, second.top + 5));
    // The click gives the same sequence as the direct choice: setValue first, then the listener,
    // with current already reading 1.
    EXPECT_EQ(log.joined(), "bank.setValue(1) listener(-5) current=1");

    // A press outside closes it without a choice; the press goes to no view.
    log.events.clear();
    kitClick(&frame, CPoint(20, 15));
    ASSERT_TRUE(frame.isPopupOpen());
    kitClick(&frame, CPoint(290, 190));
    EXPECT_FALSE(frame.isPopupOpen());
    // Neither the menu nor its listener logs anything for the press outside.
    EXPECT_TRUE(log.events.empty());
}

TEST_F(KitControlsTest, SubmenuChoiceGoesToTheSubmenuWithItsOwnIndex) {
    EventLog log;
    RecordingListener rootListener(&log);
    CFrame frame(CRect(0, 0, 300, 200), nullptr, nullptr);
    auto* root = new RecordingMenu(CRect(10, 10, 60, 22), &rootListener, 7, kMultipleCheckStyle, &log, "root");
    auto* pads = new RecordingMenu(CRect(0, 0, 0, 0), nullptr, 0, kMultipleCheckStyle, &log, "pads");
    root->addEntry("Saw");
    root->addEntry(pads, "Pads");
    root->addEntry("Noise");
    pads->addEntry("Warm");
    pads->addEntry("Cold");
    // Cold is marked so that its check mark can be looked for in the pixels below.
    pads->checkEntryAlone(1);
    // The menu sits in no container: the holder forwards attach so the popup finds the frame.
    auto* holder = new MenuHolder(CRect(10, 10, 60, 22), root);
    frame.addView(holder);
    kitClick(&frame, CPoint(15, 15));
    ASSERT_TRUE(frame.isPopupOpen());
    EXPECT_FALSE(frame.choosePopupEntry(root, 1));  // a submenu entry is no choice
    KitPopup* popup = frame.getPopup();
    const CRect padsEntry = popup->getEntryRect(root, 1);
    frame.dispatchMouseMoved(CPoint(padsEntry.left + 3, padsEntry.top + 3), 0);  // hovering opens it
    // The test stops here if hovering failed, since the submenu's entry rectangles below would
    // mean nothing without it open.
    ASSERT_EQ(popup->getOpenSubMenu(), pads);
    const CRect cold = popup->getEntryRect(pads, 1);
    ASSERT_FALSE(cold.isEmpty());
    // The submenu's Cold row must not cover the Pads row that opened it.
    EXPECT_FALSE(cold.intersects(padsEntry));

    // The check mark of Cold is drawn: some bright pixels at the left of its row.
    frame.idle();
    writePngArtifact(frame.getBackBuffer(), "gui/popup_submenu.png");
    int marked = 0, unmarked = 0;
    const CRect warm = popup->getEntryRect(pads, 0);
    for (int32_t y = 0; y < 15; ++y) {
        for (int32_t x = 0; x < 12; ++x) {
            // The 12 by 15 area at the left of each row is scanned, counting pixels whose lowest
            // byte is above 200; Warm has no mark, so it must count none.
            marked += (pixelAt(frame.getBackBuffer(), cold.left + x, cold.top + y) & 0xff) > 200;
            unmarked += (pixelAt(frame.getBackBuffer(), warm.left + x, warm.top + y) & 0xff) > 200;
        }
    }
    EXPECT_GT(marked, 4);
    EXPECT_EQ(unmarked, 0);

    kitClick(&frame, CPoint(cold.left + 5, cold.top + 5));
    EXPECT_FALSE(frame.isPopupOpen());
    // The submenu's setValue with its own index; it has no listener, the root's is not called.
    EXPECT_EQ(log.joined(), "pads.setValue(1)");
    EXPECT_EQ(rootListener.calls, 0);

    // Removing the holder while its popup is open closes the popup.
    kitClick(&frame, CPoint(15, 15));
    ASSERT_TRUE(frame.isPopupOpen());
    frame.removeView(holder, true);
    EXPECT_FALSE(frame.isPopupOpen());
}

TEST_F(KitControlsTest, AnOpenPopupTakesTheKeyboard) {
    EventLog log;
    RecordingListener listener(&log);
    CFrame frame(CRect(0, 0, 300, 200), nullptr, nullptr);
    auto* root = new RecordingMenu(CRect(10, 10, 60, 22), &listener, 7, kCheckStyle, &log, "root");
    auto* pads = new RecordingMenu(CRect(0, 0, 0, 0), nullptr, 0, kMultipleCheckStyle, &log, "pads");
    root->addEntry("Saw");
    root->addEntry("Square");
    root->addEntry(pads, "Pads");
    root->addEntry("Noise");
    pads->addEntry("Warm");
    pads->addEntry("Cold");
    root->setCurrent(0);
    auto* holder = new MenuHolder(CRect(10, 10, 60, 22), root);
    frame.addView(holder);
    const KitKey up = KitKey::fromVirtual(kKitKeyUp), down = KitKey::fromVirtual(kKitKeyDown);
    const KitKey left = KitKey::fromVirtual(kKitKeyLeft), right = KitKey::fromVirtual(kKitKeyRight);
    const KitKey enter = KitKey::fromVirtual(kKitKeyReturn), escape = KitKey::fromVirtual(kKitKeyEscape);

    struct Case {
        const char* what;
        std::vector<KitKey> keys;
        const char* chosen;  // the log of the choice, "" for none
    };
    // In the Left case, two Downs reach Pads at 2, Right opens it and Left comes back. One more
    // Down then lands on Noise, and Return logs root.setValue(3).
    const Case cases[] = {
        {"Escape closes without a choice", {down, escape}, ""},
        {"arrows move from the current entry, Return picks", {down, down, down, up, up, enter}, "root.setValue(1)"},
        {"the first entry stops Up", {up, up, enter}, "root.setValue(0)"},
        {"Right opens a submenu, Return picks in it", {down, down, right, down, enter}, "pads.setValue(1)"},
        {"Return on a submenu entry opens it", {down, down, enter, enter}, "pads.setValue(0)"},
        {"Left goes back from a submenu", {down, down, right, left, down, enter}, "root.setValue(3)"},
    };
    // Each case reopens the popup with the current entry at 0, since the arrows move from the
    // current entry.
    for (const Case& c : cases) {
        log.events.clear();
        root->setCurrent(0);
        kitClick(&frame, CPoint(15, 15));
        ASSERT_TRUE(frame.isPopupOpen()) << c.what;
        // Every key must be taken while the popup is open, including the Escape or Return that
        // closes it.
        for (const KitKey& key : c.keys) EXPECT_TRUE(frame.dispatchKeyDown(key)) << c.what;
        EXPECT_FALSE(frame.isPopupOpen()) << c.what;
        std::string chosen;
        // The last setValue event in the log is taken as the choice, so a case with none compares
        // an empty string.
        for (const std::string& event : log.events)
            if (event.find("setValue") != std::string::npos) chosen = event;
        EXPECT_EQ(chosen, c.chosen) << c.what;
    }
}

TEST_F(KitControlsTest, HundredsOfEntriesStayInsideTheWindowAndAllCanBeReached) {
    EventLog log;
    RecordingListener listener(&log);
    CFrame frame(CRect(0, 0, 400, 300), nullptr, nullptr);
    // The menu sits in the window's lower right corner, so its 700 entries cannot all be shown
    // below it.
    auto* menu = new COptionMenu(CRect(300, 250, 390, 262), &listener, 1, nullptr, nullptr, kCheckStyle);
    for (int i = 0; i < 700; ++i)
        menu->addEntry(("preset number " + std::to_string(i)).c_str());
    menu->setCurrent(650);
    frame.addView(menu);
    // popup() opens the menu directly, without a click, and must report success.
    ASSERT_TRUE(menu->popup());
    KitPopup* popup = frame.getPopup();
    const CRect window(0, 0, 400, 300);
    // The intersection equals the bounds only when the popup lies wholly inside the window.
    EXPECT_EQ(popup->getBounds().intersection(window), popup->getBounds());
    frame.idle();
    writePngArtifact(frame.getBackBuffer(), "gui/popup_700_entries.png");
    // Scroll with the right arrow until the last entry shows, then click it.
    CRect last = popup->getEntryRect(menu, 699);
    const CRect bounds = popup->getBounds();
    // Clicks near the popup's right edge scroll it until entry 699 gets a non-empty rectangle,
    // with at most 100 clicks.
    for (int step = 0; step < 100 && last.isEmpty(); ++step) {
        kitClick(&frame, CPoint(bounds.right - 4, bounds.top + 20));
        last = popup->getEntryRect(menu, 699);
    }
    ASSERT_FALSE(last.isEmpty());
    // Once shown, the last entry lies wholly inside the window too.
    EXPECT_EQ(last.intersection(window), last);
    kitClick(&frame, CPoint(last.left + 4, last.top + 4));
    EXPECT_EQ(menu->getCurrent(), 699);
    // A single listener call shows that the scrolling clicks chose nothing and only the final
    // click did.
    EXPECT_EQ(listener.calls, 1);
}

TEST_F(KitControlsTest, MenuRefilledByItsListenerWhileChoosingIsSafe) {
    EventLog log;
    RecordingListener listener(&log);
    CFrame frame(CRect(0, 0, 200, 200), nullptr, nullptr);
    auto* menu = new COptionMenu(CRect(0, 0, 50, 12), &listener, 3);
    auto* sub = new COptionMenu(CRect(0, 0, 0, 0));
    sub->addEntry("leaf");
    menu->addEntry(sub, "group");
    frame.addView(menu);
    listener.then = [&](CControl*) {};
    // The submenu's listener empties the root (freeing the submenu) while the kit is inside the choice.
    RecordingListener subListener(&log);
    subListener.then = [&](CControl*) { menu->removeAllEntry(); };
    sub->setListener(&subListener);
    kitClick(&frame, CPoint(5, 5));
    ASSERT_TRUE(frame.getPopup()->openSubMenu(0));
    // The choice still reports success after its own menu was freed by the listener.
    EXPECT_TRUE(frame.choosePopupEntry(sub, 0));
    // The root is empty afterwards, so the listener's removeAllEntry really ran inside the choice.
    EXPECT_EQ(menu->getNbEntries(), 0);
    // The popup reads entries live: refilling the root while it is open relayouts it.
    menu->addEntry("a");
    menu->addEntry("b");
    kitClick(&frame, CPoint(5, 5));
    // Refilled while the popup is open; after idle only index 0 has a rectangle.
    menu->removeAllEntry();
    menu->addEntry("only");
    frame.idle();
    EXPECT_TRUE(frame.getPopup()->getEntryRect(menu, 1).isEmpty());
    // Choosing index 0 of the refilled menu succeeds, so the popup follows the new entries.
    EXPECT_TRUE(frame.choosePopupEntry(menu, 0));
}

TEST_F(KitControlsTest, TextEditTypesCommitsWithReturnAndRestoresWithEscape) {
    EventLog log;
    RecordingListener listener(&log);
    CFrame frame(CRect(0, 0, 200, 50), nullptr, nullptr);
    auto* field = new CTextEdit(CRect(10, 10, 110, 24), &listener, 9, "0.5");
    frame.addView(field);
    // Four bytes fit "0.5" and its terminator exactly; after the commit the same buffer cuts
    // "12.25" to "12.".
    char buffer[4];
    field->getText(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "0.5");

    kitClick(&frame, CPoint(20, 15));
    // The click both starts editing and gives the field the frame's focus.
    EXPECT_TRUE(field->isEditing());
    EXPECT_EQ(frame.getFocusView(), field);
    // Three Backspaces delete the three characters of "0.5" before the new text is typed.
    for (int i = 0; i < 3; ++i)
        frame.dispatchKeyDown(KitKey::fromVirtual(kKitKeyBack));
    kitType(&frame, "12.25");
    frame.idle();
    writePngArtifact(frame.getBackBuffer(), "gui/text_edit.png");
    EXPECT_EQ(listener.calls, 0);
    EXPECT_EQ(field->getText(), "0.5");  // not yet committed
    frame.dispatchKeyDown(KitKey::fromVirtual(kKitKeyReturn));
    EXPECT_EQ(listener.calls, 1);
    EXPECT_EQ(field->getText(), "12.25");
    EXPECT_FALSE(field->isEditing());
    // Return ends the edit and gives up the focus as well as committing.
    EXPECT_EQ(frame.getFocusView(), nullptr);
    field->getText(buffer, sizeof buffer);
    EXPECT_STREQ(buffer, "12.");  // bounded

    // Control+A selects the whole text: what is typed next replaces it, Backspace clears it.
    KitKey selectAll = KitKey::fromChar('a');
    selectAll.modifiers = kControl;
    kitClick(&frame, CPoint(20, 15));
    EXPECT_TRUE(frame.dispatchKeyDown(selectAll));
    kitType(&frame, "3", true);
    EXPECT_EQ(field->getText(), "3");
    kitClick(&frame, CPoint(20, 15));
    frame.dispatchKeyDown(selectAll);
    frame.dispatchKeyDown(KitKey::fromVirtual(kKitKeyBack));
    kitType(&frame, "12.25", true);
    EXPECT_EQ(field->getText(), "12.25");
    // The three calls are the Return commit and the two select-all edits, so each of those edits
    // committed as well.
    EXPECT_EQ(listener.calls, 3);

    // Escape throws the edit away.
    kitClick(&frame, CPoint(20, 15));
    kitType(&frame, "99");
    frame.dispatchKeyDown(KitKey::fromVirtual(kKitKeyEscape));
    // Escape brings back the committed text and calls no listener.
    EXPECT_EQ(field->getText(), "12.25");
    EXPECT_EQ(listener.calls, 3);

    // A press elsewhere after a change commits it.
    kitClick(&frame, CPoint(20, 15));
    kitType(&frame, "7");
    kitClick(&frame, CPoint(150, 40));
    // The typed 7 is added after the committed text, and leaving the field counts as the fourth
    // commit.
    EXPECT_EQ(field->getText(), "12.257");
    EXPECT_EQ(listener.calls, 4);

    // Keys reach nobody without a focus; removing the field while editing drops the focus and the
    // unconfirmed edit, calling no listener (its owner may be tearing down).
    EXPECT_FALSE(frame.dispatchKeyDown(KitKey::fromChar('x')));
    kitClick(&frame, CPoint(20, 15));
    kitType(&frame, "8");
    frame.removeView(field, true);
    EXPECT_EQ(frame.getFocusView(), nullptr);
    EXPECT_EQ(listener.calls, 4);
    EXPECT_FALSE(frame.dispatchKeyDown(KitKey::fromChar('x')));
}

TEST_F(KitControlsTest, DialogsTakeInjectedAnswersAndNeverWaitOffScreen) {
    CFrame frame(CRect(0, 0, 200, 100), nullptr, nullptr);
    KitSaveDialogRequest request;
    // The filters and default extension travel with the request, though record 2 below is checked
    // only for its proposed path.
    request.filters = {{"Tavro Presets (*.tvp)", "*.tvp"}, {"All Files (*.*)", "*.*"}};
    request.defaultExtension = "tvp";
    request.proposedPath = "patches\\bank\\cat\\name";
    // Each answer runs before the call returns here.
    int32_t answers = 0;
    bool chosen = true;
    std::string path = "unchanged";
    bool yes = true;
    auto takeSave = [&](bool c, const std::string& p) {
        ++answers;
        chosen = c;
        path = p;
    };
    auto takeYesNo = [&](bool y) {
        ++answers;
        yes = y;
    };

    // Nothing injected, no window: cancel, No, and the message goes to the message hook.
    kitSaveFileDialog(&frame, request, takeSave);
    EXPECT_FALSE(chosen);
    EXPECT_EQ(path, "");
    kitAskYesNo(&frame, "overwrite?", "Kutrem Tavro", takeYesNo);
    EXPECT_FALSE(yes);
    EXPECT_EQ(answers, 2);

    KitDialogAnswer accept;
    accept.accept = true;
    KitDialogAnswer file;
    file.accept = true;
    file.path = "/tmp/x.tvp";
    // Answers are taken in the order they were injected: the file answer goes to the save dialog,
    // and the accepting one goes to the yes/no question.
    kitInjectDialogAnswer(file);
    kitInjectDialogAnswer(accept);
    kitInjectDialogAnswer(KitDialogAnswer());
    kitSaveFileDialog(&frame, request, takeSave);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(path, "/tmp/x.tvp");
    kitAskYesNo(&frame, "a\nFile Exists, Do you want to overwrite?", "Kutrem Tavro", takeYesNo);
    EXPECT_TRUE(yes);
    EXPECT_EQ(answers, 4);
    // A null frame is passed here, and the call still lands in the record.
    kitMessageBox(nullptr, "Can not open file for saving", "Kutrem Tavro");
    const std::vector<KitDialogRecord> record = kitTakeDialogRecord();
    // The record keeps every dialog since SetUp's reset: the two unanswered calls at 0 and 1, then
    // the save, the question and the message at 2 to 4.
    ASSERT_EQ(record.size(), 5u);
    EXPECT_EQ(record[2].kind, KitDialogKind::saveFile);
    EXPECT_EQ(record[2].request.proposedPath, "patches\\bank\\cat\\name");
    EXPECT_EQ(record[3].kind, KitDialogKind::yesNo);
    EXPECT_EQ(record[4].text, "Can not open file for saving");
}

TEST_F(KitControlsTest, DialogOverlaysAnswerClicksAndKeys) {
    // The overlays that a window shows, driven directly: buttons and keys give the answers.
    CFrame frame(CRect(0, 0, 400, 300), nullptr, nullptr);
    KitMessageOverlay question(&frame, "Overwrite the file?", "Kutrem Tavro", true);
    frame.invalidFrameRect(question.getBounds());
    PixelImage picture;
    // Pressing y answers the question at once, with nothing drawn first.
    question.onKeyDown(KitKey::fromChar('y'));
    EXPECT_TRUE(question.isDone());
    EXPECT_EQ(question.getResult(), kKitDialogOk);
    KitMessageOverlay question2(&frame, "Overwrite the file?", "Kutrem Tavro", true);
    question2.onKeyDown(KitKey::fromVirtual(kKitKeyReturn));
    EXPECT_EQ(question2.getResult(), kKitDialogCancel);  // Return takes the safe answer

    // A picture of a question for people to look at.
    CDrawContext context(&frame, &picture);
    picture = PixelImage(400, 300);
    CDrawContext pictureContext(&frame, &picture);
    KitMessageOverlay shown(&frame, "C:\\presets\\bank\\cat\\name.tvp\nFile Exists, Do you want to overwrite?",
                            "Kutrem Tavro", true);
    shown.draw(&pictureContext);
    writePngArtifact(picture, "gui/question_overlay.png");
    // A non-zero pixel 24 across and 40 down from the overlay's top-left corner shows that the
    // overlay drew into the picture.
    EXPECT_NE(pixelAt(picture, shown.getBounds().left + 24, shown.getBounds().top + 40), 0u);
}

TEST_F(KitControlsTest, SavePanelTakesANameForTheProposedFolder) {
    // The panel shows the proposed folder and, in its field, the proposed name selected: typing replaces
    // it, and the answer is a path in that folder. Names that name no file keep the panel open.
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("tavro-save-panel-" + std::to_string(::getpid())) / "Bank" / "Pads";
    // Creating Sub lets names inside it resolve, while Nowhere stays missing for the case that
    // must be refused.
    std::filesystem::create_directories(folder / "Sub");
    CFrame frame(CRect(0, 0, 700, 300), nullptr, nullptr);
    KitSaveDialogRequest request;
    request.filters = {{"Tavro Presets (*.tvp)", "*.tvp"}, {"All Files (*.*)", "*.*"}};
    request.defaultExtension = "tvp";
    request.proposedPath = (folder / "Glass.tvp").string();
    const KitKey back = KitKey::fromVirtual(kKitKeyBack);
    KitKey selectAll = KitKey::fromChar('a');
    selectAll.modifiers = kControl;
    auto typed = [](const char* text) {
        std::vector<KitKey> keys;
        for (const char* p = text; *p; ++p)
            keys.push_back(KitKey::fromChar(*p));
        return keys;
    };
    auto then = [](std::vector<KitKey> a, const std::vector<KitKey>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The up-a-folder case builds its expected path from the parent folder, the platform's
    // separator and Up.tvp.
    const std::string sep(1, kOsPathSeparator);
    struct Case {
        const char* what;
        std::vector<KitKey> keys;
        std::string path;  // empty: the panel stays open with a message
    } cases[] = {
        {"Return takes the proposed name", {}, (folder / "Glass.tvp").string()},
        {"typing replaces the selected name", typed("Night Pad"), (folder / "Night Pad.tvp").string()},
        {"Control+A, then a name", then({selectAll}, typed("Dawn")), (folder / "Dawn.tvp").string()},
        {"a name with a folder is taken from the proposed one", typed("Sub/Low"), (folder / "Sub" / "Low.tvp").string()},
        {"up a folder", typed("../Up.tvp"), folder.parent_path().string() + sep + "Up.tvp"},
        {"an absolute name as it stands", typed((folder / "Sub" / "Abs.tvp").string().c_str()),
         (folder / "Sub" / "Abs.tvp").string()},
        {"..", typed(".."), ""},
        {".", typed("."), ""},
        {"an empty name", {back}, ""},
        {"blanks", typed("   "), ""},
        {"a folder, no name", typed("Sub/"), ""},
        {"a folder that does not exist", typed("Nowhere/Pad"), ""},
    };
    // The proposed name shows selected: the field holds pixels of the selection's blue until a key
    // replaces it.
    auto selectionPixels = [&frame](KitSaveOverlay& panel) {
        // Draws the panel into a fresh picture and counts the text-area pixels that equal the
        // selection colour exactly; blended pixels do not count.
        PixelImage picture(700, 300);
        CDrawContext context(&frame, &picture);
        panel.draw(&context);
        const CRect field = panel.getTextArea();
        int count = 0;
        for (int32_t y = field.top; y < field.bottom; ++y)
            for (int32_t x = field.left; x < field.right; ++x)
                count += pixelAt(picture, x, y) == 0xFFA0BEF0u;
        return count;
    };
    KitSaveOverlay fresh(&frame, request);
    // Over 100 such pixels on a new panel show that the proposed name starts out selected.
    EXPECT_GT(selectionPixels(fresh), 100);
    fresh.onKeyDown(KitKey::fromChar('N'));
    EXPECT_EQ(fresh.getTypedName(), "N");
    // One typed key replaces the selection, so no selection pixels remain.
    EXPECT_EQ(selectionPixels(fresh), 0);

    for (const Case& c : cases) {
        // Each case gets a new panel, so it starts from Glass.tvp selected whatever the previous
        // case typed.
        KitSaveOverlay save(&frame, request);
        EXPECT_EQ(save.getTypedName(), "Glass.tvp") << c.what;
        for (const KitKey& key : c.keys)
            EXPECT_TRUE(save.onKeyDown(key)) << c.what;
        // Return follows the case's keys; with an empty expected path the panel must stay open and
        // show a message instead.
        save.onKeyDown(KitKey::fromVirtual(kKitKeyReturn));
        // isDone and an empty message both follow from whether the case expects a path.
        EXPECT_EQ(save.isDone(), !c.path.empty()) << c.what;
        EXPECT_EQ(save.getMessage().empty(), !c.path.empty()) << c.what;
        if (!c.path.empty()) {
            EXPECT_EQ(save.getResult(), kKitDialogOk) << c.what;
            EXPECT_EQ(save.getPath(), c.path) << c.what;
        }
        if (std::string(c.what) == "..") {
            // The panel for people to look at, with its message; a key that edits clears the message.
            PixelImage picture(700, 300);
            CDrawContext context(&frame, &picture);
            save.draw(&context);
            writePngArtifact(picture, "gui/save_panel_refused.png");
            save.onKeyDown(KitKey::fromChar('x'));
            EXPECT_EQ(save.getMessage(), "");
        }
    }
    // A long folder shows its end, where the bank and category are.
    KitSaveDialogRequest deep = request;
    deep.proposedPath = "/home/musician/.wine/drive_c/Program Files/Steinberg/VstPlugins/Kutrem Tavro/"
                        "kutrem_tavro_data/patches/Factory Bank/Evolving Pads/Glass.tvp";
    // The proposed path is longer than the panel can show, so the folder is cut at its start.
    KitSaveOverlay longFolder(&frame, deep);
    // rfind at position 0 tests for a prefix: the shown folder starts with "...", and its tail
    // keeps the bank and category folders.
    EXPECT_EQ(longFolder.getFolderShown().rfind("...", 0), 0u);
    EXPECT_NE(longFolder.getFolderShown().find("patches/Factory Bank/Evolving Pads"), std::string::npos);
    PixelImage picture(700, 300);
    CDrawContext context(&frame, &picture);
    longFolder.draw(&context);
    writePngArtifact(picture, "gui/save_panel_long_folder.png");

    KitSaveOverlay cancelled(&frame, request);
    cancelled.onKeyDown(KitKey::fromVirtual(kKitKeyEscape));
    EXPECT_TRUE(cancelled.isDone());
    EXPECT_EQ(cancelled.getResult(), kKitDialogCancel);
    // Removing the folder's grandparent deletes the whole tree this test made under the temporary
    // directory.
    std::filesystem::remove_all(folder.parent_path().parent_path());
}

}  // namespace
