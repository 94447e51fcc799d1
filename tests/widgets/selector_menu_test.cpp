// Tab selectors, the effect-order control, the compact menus with their popup tree and the caption
// menu, off screen with injected clicks and popup choices.

#include <gtest/gtest.h>

#include <map>

#include "gui/kit_testing.h"
#include "params/parameter_record.h"
#include "skin/psd_reader.h"
#include "widgets/menus.h"
#include "widgets/selectors.h"
#include "widgets/widget_test_support.h"

using namespace widgettest;

namespace {

// A stepped record with the given range and labels ("" for none).
struct Record {
    float value = 0.0f;
    ParameterRecord record;
    Record(const char* id, float centre, float halfRange, const char* labels)
        : record(20, 10, id, "", &value, Stepped, centre, halfRange, nullptr) {
        if (labels[0] != '\0') record.setItems(labels);
        record.takeItemsChanged();
    }
};

// Tab layers: 10 x 8 images, upper half red i, lower half green; placed side by side from document
// column 100 + 10 i at row 50, with gaps where a layer is missing.
struct TabSkin {
    std::map<std::string, PixelImage> images;
    std::map<std::string, TabLayer> layers;
    void add(const std::string& name, int32_t x) {
        PixelImage image(10, 8);
        for (int32_t y = 0; y < 8; ++y)
            for (int32_t c = 0; c < 10; ++c)
                image.pixels[static_cast<size_t>(y) * 10 + c] = y < 4 ? 0xFF000000u | (static_cast<uint32_t>(x) << 16)
                                                                      : 0xFF00FF00u;
        images[name] = image;
        layers[name] = TabLayer{&images[name], x, 50};
    }
    TabLayerLookup lookup() {
        return [this](const std::string& name, TabLayer& layer) {
            auto it = layers.find(name);
            if (it == layers.end()) return false;
            layer = it->second;
            return true;
        };
    }
};

}  // namespace

TEST(TabView, LayersRangeAndMissingSteps) {
    struct Case {
        std::vector<int32_t> present;
        size_t entries;
        float centre, halfRange, max;
        int32_t first;  // the lowest step, placed at document column 100
    } cases[] = {{{0, 1, 2, 3, 4}, 5, 2.0f, 2.0f, 4.0f, 0},
                 {{0, 1, 3, 4}, 4, 2.0f, 2.0f, 4.0f, 0},
                 {{}, 0, 2.0f, 2.0f, 4.0f, 0},
                 {{0}, 1, 0.0f, 0.0f, 0.0f, 0},  // one step
                 // Range ends on halves round upward, also below zero: -2.5 .. 1.5 gives -2 .. 2.
                 {{-3, -2, -1, 0, 1, 2}, 5, -0.5f, 2.0f, 4.0f, -2},
                 {{-1, 0, 1, 2, 3}, 4, 1.0f, 1.5f, 3.0f, 0}};
    for (const Case& c : cases) {
        Record r("TAB", c.centre, c.halfRange, "");
        TabSkin skin;
        for (int32_t i : c.present) skin.add("TAB" + std::to_string(i), 100 + 10 * (i - c.first));
        OffscreenFrame f(200, 100);
        // The node lies at (60, 20) in its container and at (100, 50) in the document.
        auto* tab = new MegaTab(f.frame, CRect(60, 20, 110, 24), CRect(100, 50, 150, 54), nullptr, 0, skin.lookup(),
                                r.record);
        f.add(tab);
        EXPECT_EQ(tab->entries.size(), c.entries);
        EXPECT_FLOAT_EQ(tab->getMax(), c.max);
        f.paint();
        if (c.first != 0 || c.max != 4.0f) continue;
        if (c.entries < 3) {
            if (c.entries == 0) {
                EXPECT_EQ(tab->getViewSize(), CRect(10000, 10000, 0, 0));
            }
            continue;
        }
        EXPECT_EQ(tab->getViewSize(), CRect(60, 20, 110, 24));
        EXPECT_EQ(tab->entries[2].rect.left, c.entries == 5 ? 80 : 90);
    }
}

TEST(TabView, FromTheSkinDocumentsLayers) {
    Record r("STAGES", 0.5f, 0.5f, "");
    std::vector<PsdLayerRecord> layers(3);
    layers[0].name = "STAGES1";
    layers[0].left = 130;
    layers[0].top = 40;
    layers[0].image = PixelImage(20, 10);
    layers[1].name = "STAGES0";
    layers[1].left = 100;
    layers[1].top = 40;
    layers[1].image = PixelImage(30, 10);
    layers[2].name = "STAGES0";  // a later layer of the same name is not used
    layers[2].image = PixelImage(5, 5);
    OffscreenFrame f(200, 100);
    auto* tab = new MegaTab(f.frame, CRect(0, 0, 50, 5), CRect(100, 40, 150, 45), nullptr, 0, layers, r.record);
    f.add(tab);
    ASSERT_EQ(tab->entries.size(), 2u);
    EXPECT_EQ(tab->entries[0].rect, CRect(0, 0, 30, 5));
    EXPECT_EQ(tab->entries[1].rect, CRect(30, 0, 50, 5));
}

TEST(TabView, SelectedHalfAndClicks) {
    Record r("EGTAB", 1.0f, 1.0f, "");
    TabSkin skin;
    for (int32_t i = 0; i < 3; ++i) skin.add("EGTAB" + std::to_string(i), 10 * i);
    OffscreenFrame f(100, 100);
    CountingListener listener;
    auto* tab = new MegaTab(f.frame, CRect(0, 50, 30, 54), CRect(0, 50, 30, 54), &listener, 5, skin.lookup(),
                            r.record);
    f.add(tab);
    tab->setValue(1.0f);
    EXPECT_EQ(f.pixel(5, 51), 0xFF000000u);   // tab 0 normal: red 0
    EXPECT_EQ(f.pixel(15, 51), 0xFF00FF00u);  // tab 1 selected: the lower half
    EXPECT_EQ(f.pixel(25, 51), 0xFF140000u);  // tab 2 normal: red 20
    EXPECT_EQ(f.pixel(25, 55), 0xFF000000u);  // nothing below the top half

    struct Case {
        int32_t x, y;
        int32_t result;
        float value;
    } cases[] = {{20, 52, kMouseEventHandled, 1.0f},    // shared edge: the earlier tab
                 {30, 54, kMouseEventHandled, 2.0f},    // right and bottom edges count
                 {0, 50, kMouseEventHandled, 0.0f},
                 {31, 52, kMouseEventNotHandled, 0.0f}, // outside every tab
                 {5, 55, kMouseEventNotHandled, 0.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(tab->onMouseDown(CPoint(c.x, c.y), kLButton), c.result) << c.x << "," << c.y;
        EXPECT_FLOAT_EQ(tab->getValue(), c.value) << c.x << "," << c.y;
    }
    EXPECT_EQ(listener.calls, 3);
    EXPECT_EQ(tab->onMouseDown(CPoint(5, 52), 0), kMouseEventNotHandled);
    // Values past the tabs select none and draw every tab normal.
    tab->setValue(9.0f);
    EXPECT_EQ(f.pixel(15, 51), 0xFF0A0000u);
    tab->setMouseEnabled(false);
    EXPECT_EQ(tab->onMouseDown(CPoint(5, 52), kLButton), kMouseEventNotHandled);
}

TEST(PermutationView, DragSwapsAndIndexClamp) {
    Record r("FxOrder", 2520.0f, 2520.0f, "ChF|Phs|Dst|Del|Rev|Lim|Eq");
    OffscreenFrame f(400, 40);
    CountingListener listener;
    auto* order = new PermutationControl(CRect(10, 10, 318, 24), &listener, 7, nullptr, r.record);
    f.add(order);
    EXPECT_FLOAT_EQ(order->getMax(), 5039.0f);
    EXPECT_EQ(order->itemNames[6], "Eq");
    f.paint();
    ASSERT_NE(order->cachedBitmap, nullptr);
    EXPECT_EQ(order->cachedBitmap->getWidth(), 308);

    // Press on cell 0, move right into cell 1: the first two items swap, index 6! = 720.
    f.frame->dispatchMouseDown(CPoint(20, 15), kLButton);
    EXPECT_EQ(order->dragPosition, 0);
    f.frame->dispatchMouseMoved(CPoint(60, 15), kLButton);
    EXPECT_FLOAT_EQ(order->getValue(), 720.0f);
    EXPECT_EQ(order->dragPosition, 1);
    // Moving left while over a cell right of the dragged one changes nothing.
    f.frame->dispatchMouseMoved(CPoint(150, 15), kLButton);  // right, into cell 3: 0 moves on
    const float after = order->getValue();
    f.frame->dispatchMouseMoved(CPoint(148, 15), kLButton);
    EXPECT_FLOAT_EQ(order->getValue(), after);
    // The release ends the drag and tells the listener once more (the host hears of the final order).
    const int32_t callsBeforeRelease = listener.calls;
    f.frame->dispatchMouseUp(CPoint(148, 15), kLButton);
    EXPECT_EQ(order->dragPosition, -1);
    EXPECT_EQ(listener.calls, callsBeforeRelease + 1);
    // The second move swapped positions 1 and 3 of the order the value stood for, although nothing was
    // drawn between the moves: 1 3 2 0 4 5 6.
    EXPECT_FLOAT_EQ(after, 720.0f + 240.0f + 24.0f);

    // A press right of the last cell starts no drag; moves are then not handled.
    EXPECT_EQ(order->onMouseDown(CPoint(360, 15), kLButton), kMouseEventHandled);
    EXPECT_EQ(order->dragPosition, -1);
    EXPECT_EQ(order->onMouseMoved(CPoint(20, 15), kLButton), kMouseEventNotHandled);
    // A press left of the control falls in cell 0.
    EXPECT_EQ(order->cellAt(0), 0);

    struct Case {
        float value;
        int32_t index;
    } cases[] = {{5039.4f, 5039}, {9000.0f, 5039}, {-3.0f, 0}, {720.0f, 720}};
    for (const Case& c : cases) {
        order->setValue(c.value);
        f.paint();
        EXPECT_EQ(order->cachedIndex, c.index) << c.value;
    }
}

TEST(PermutationView, OneItemAndNone) {
    for (const char* labels : {"Only", ""}) {
        Record r("PERM", 0.0f, 0.0f, labels);
        OffscreenFrame f(100, 40);
        auto* order = new PermutationControl(CRect(10, 10, 60, 24), nullptr, 0, nullptr, r.record);
        f.add(order);
        EXPECT_FLOAT_EQ(order->getMax(), 0.0f);
        order->setValue(3.0f);
        f.paint();
        EXPECT_EQ(order->cachedIndex, 0);
        f.frame->dispatchMouseDown(CPoint(20, 15), kLButton);
        f.frame->dispatchMouseMoved(CPoint(90, 15), kLButton);
        f.frame->dispatchMouseUp(CPoint(90, 15), kLButton);
        f.paint();
    }
}

TEST(TinyMenuView, TreeChoiceAndCheckMarks) {
    Record r("O0Form", 1.5f, 1.5f, "Saw|Pads\\Warm|Pads\\Cold|Noise");
    OffscreenFrame f(200, 100);
    CountingListener listener;
    auto* menu = new TinyMenu(CRect(10, 10, 100, 20), &listener, 9, nullptr, &r.record);
    f.add(menu);
    TreeMenu* root = menu->treeMenu;
    EXPECT_FLOAT_EQ(menu->getMax(), 3.0f);
    ASSERT_EQ(root->getNbEntries(), 3);
    EXPECT_EQ(root->entryValues, (std::vector<float>{0.0f, -1.0f, 3.0f}));
    EXPECT_STREQ(root->getEntry(1), "Pads");
    auto* pads = static_cast<TreeMenu*>(root->getSubMenu(0));
    ASSERT_NE(pads, nullptr);
    EXPECT_EQ(pads->entryValues, (std::vector<float>{1.0f, 2.0f}));

    // A click left of the step zone opens the popup; choosing Cold sets 2 and notifies.
    kitClick(f.frame, CPoint(20, 15));
    ASSERT_TRUE(f.frame->isPopupOpen());
    ASSERT_TRUE(f.frame->choosePopupEntry(pads, 1));
    EXPECT_FLOAT_EQ(menu->getValue(), 2.0f);
    EXPECT_EQ(listener.calls, 1);
    EXPECT_TRUE(pads->isTicked(1));
    EXPECT_FALSE(pads->isTicked(0));
    for (int32_t k = 0; k < root->getNbEntries(); ++k) EXPECT_FALSE(root->isTicked(k));

    // Marks follow the nearest value as passed; the stored value is only clamped.
    menu->setValue(2.4f);
    EXPECT_TRUE(pads->isTicked(1));
    menu->setValue(2.5f);
    EXPECT_TRUE(root->isTicked(2));
    EXPECT_FALSE(pads->isTicked(1));
    EXPECT_FLOAT_EQ(menu->getValue(), 2.5f);
    menu->setValue(7.0f);
    EXPECT_FLOAT_EQ(menu->getValue(), 3.0f);
    EXPECT_FALSE(root->isTicked(2));
    // Moved, the control takes its popup along.
    menu->setViewSize(CRect(20, 40, 110, 50));
    EXPECT_EQ(root->getViewSize(), CRect(20, 40, 110, 50));
    // A choice index outside the menu is ignored.
    root->setValue(5.0f);
    root->setValue(-1.0f);
    EXPECT_EQ(listener.calls, 1);
}

TEST(TinyMenuView, StepZones) {
    struct Case {
        bool arrows;
        int32_t x;
        float start, expected;
        bool popup;
    } cases[] = {{true, 82, 2.0f, 2.0f, true},  {true, 83, 2.0f, 1.0f, false}, {true, 91, 2.0f, 1.0f, false},
                 {true, 92, 2.0f, 3.0f, false}, {true, 99, 2.0f, 3.0f, false}, {true, 99, 4.0f, 4.0f, false},
                 {true, 85, 0.0f, 0.0f, false}, {false, 95, 2.0f, 2.0f, true}};
    for (const Case& c : cases) {
        Record r("STEP", 2.0f, 2.0f, "");
        r.record.stepArrows = c.arrows ? 1 : 0;
        OffscreenFrame f(200, 100);
        CountingListener listener;
        auto* menu = new TinyMenu(CRect(40, 10, 100, 20), &listener, 0, nullptr, &r.record);
        f.add(menu);
        menu->setValue(c.start);
        f.paint();
        kitClick(f.frame, CPoint(c.x, 15), kRButton);
        EXPECT_FLOAT_EQ(menu->getValue(), c.expected) << c.x << " " << c.start;
        EXPECT_EQ(f.frame->isPopupOpen(), c.popup) << c.x;
        EXPECT_EQ(listener.calls, c.expected != c.start ? 1 : 0) << c.x;
    }
}

TEST(TinyMenuView, NewLabelsRebuildAtTheNextDraw) {
    Record r("O1Form", 1.0f, 1.0f, "A|B|C");
    OffscreenFrame f(200, 100);
    auto* menu = new TinyMenu(CRect(10, 10, 100, 20), nullptr, 0, nullptr, &r.record);
    f.add(menu);
    menu->setValue(1.0f);
    f.paint();
    r.record.setItems("X|Dir\\Y|Dir\\Z");
    menu->setDirty();
    f.paint();
    EXPECT_EQ(menu->treeMenu->getNbEntries(), 2);
    EXPECT_EQ(menu->cachedIndex, 1);
    // The rebuilt popup ticks the value's entry, now inside a submenu.
    ASSERT_NE(menu->treeMenu->getSubMenu(0), nullptr);
    EXPECT_TRUE(menu->treeMenu->getSubMenu(0)->isTicked(0));
    EXPECT_EQ(menu->treeMenu->getTickedEntry(), -1);
    // A one-value menu and an empty range draw and step without trouble.
    Record one("ONE", 0.0f, 0.0f, "");
    auto* single = new TinyMenu(CRect(10, 30, 100, 40), nullptr, 0, nullptr, &one.record);
    f.add(single);
    EXPECT_FLOAT_EQ(single->getMax(), 0.0f);
    kitClick(f.frame, CPoint(99, 35));
    EXPECT_FLOAT_EQ(single->getValue(), 0.0f);
    f.paint();
    Record none("NONE", 0.0f, -0.5f, "");
    auto* empty = new TinyMenu(CRect(10, 50, 100, 60), nullptr, 0, nullptr, &none.record);
    f.add(empty);
    EXPECT_FLOAT_EQ(empty->getMax(), -1.0f);
    f.paint();
    kitClick(f.frame, CPoint(20, 55));
    EXPECT_FALSE(f.frame->isPopupOpen());
}

TEST(TinyMenuView, KeysStartFromTheTickedEntry) {
    // A compact menu marks its value with a check mark, not as its current entry: the keys start from
    // the entry ticked, in the root or in a submenu.
    const KitKey up = KitKey::fromVirtual(kKitKeyUp), down = KitKey::fromVirtual(kKitKeyDown);
    const KitKey enter = KitKey::fromVirtual(kKitKeyReturn), escape = KitKey::fromVirtual(kKitKeyEscape);
    const char* five = "-2|-1|0|1|2";
    const char* tree = "Saw|Pads\\Warm|Pads\\Cold|Noise";
    struct Case {
        const char* what;
        const char* labels;
        float ticked;
        std::vector<KitKey> keys;
        float chosen;  // the value afterwards; the listener hears of it when it changed or Return picked
        bool picked;
    } cases[] = {
        {"middle, Down", five, 2.0f, {down, enter}, 3.0f, true},
        {"middle, Up", five, 2.0f, {up, up, enter}, 0.0f, true},
        {"middle, Return alone picks the ticked entry", five, 2.0f, {enter}, 2.0f, true},
        {"middle, Escape", five, 2.0f, {down, escape}, 2.0f, false},
        {"first, Up stays", five, 0.0f, {up, enter}, 0.0f, true},
        {"first, Down", five, 0.0f, {down, enter}, 1.0f, true},
        {"last, Down stays", five, 4.0f, {down, enter}, 4.0f, true},
        {"last, Up", five, 4.0f, {up, enter}, 3.0f, true},
        {"in a submenu, Up", tree, 2.0f, {up, enter}, 1.0f, true},
        {"in a submenu, Return alone", tree, 2.0f, {enter}, 2.0f, true},
    };
    for (const Case& c : cases) {
        Record r("TROCT", 2.0f, 2.0f, c.labels);
        OffscreenFrame f(200, 150);
        CountingListener listener;
        auto* menu = new TinyMenu(CRect(10, 10, 100, 20), &listener, 4, nullptr, &r.record);
        f.add(menu);
        menu->setValue(c.ticked);
        kitClick(f.frame, CPoint(20, 15));
        ASSERT_TRUE(f.frame->isPopupOpen()) << c.what;
        for (const KitKey& key : c.keys) EXPECT_TRUE(f.frame->dispatchKeyDown(key)) << c.what;
        EXPECT_FALSE(f.frame->isPopupOpen()) << c.what;
        EXPECT_FLOAT_EQ(menu->getValue(), c.chosen) << c.what;
        EXPECT_EQ(listener.calls, c.picked ? 1 : 0) << c.what;
    }
}

TEST(CaptionMenuView, GroundAndText) {
    OffscreenFrame f(200, 60);
    auto* menu = new SpecialOptionMenu(CRect(10, 10, 190, 30), nullptr, -5);
    f.add(menu);
    // No entries, no caption: black ground, no text.
    f.paint();
    EXPECT_EQ(f.pixel(100, 20), 0xFF000000u);
    menu->addEntry("first");
    menu->addEntry("second");
    menu->addEntry("third");
    menu->setCurrent(2);
    menu->setCaption("x");
    menu->setDirty();
    EXPECT_EQ(f.pixel(12, 20), 0xFF004000u);  // dark green
    menu->setCaption("");
    menu->setDirty();
    EXPECT_EQ(f.pixel(12, 20), 0xFF000000u);
    EXPECT_EQ(menu->getCurrent(), 2);
    menu->setCaption("x");
    EXPECT_EQ(f.frame->dispatchMouseDown(CPoint(20, 20), kLButton), kMouseEventHandled);
    EXPECT_TRUE(f.frame->isPopupOpen()) << menu->getFrame() << " " << menu->getNbEntries();  // the popup still marks the current entry
    f.frame->closePopup();
}

namespace {

// The picture of a program menu of these entries, current entry and caption, drawn alone.
PixelImage captionMenuPicture(const std::vector<const char*>& entries, int32_t current, const char* caption) {
    OffscreenFrame f(200, 40);
    auto* menu = new SpecialOptionMenu(CRect(10, 10, 190, 30), nullptr, -5);
    for (const char* entry : entries) menu->addEntry(entry);
    menu->setCurrent(current);
    menu->setCaption(caption);
    f.add(menu);
    return f.paint();
}

}  // namespace

TEST(CaptionMenuView, DrawsTheCaptionOrElseTheCurrentEntrysText) {
    const std::vector<const char*> three = {"first", "second", "third"};
    struct Case {
        const char* what;
        int32_t current;
        const char* caption;
        // A menu drawing the same text: one entry (or none) and the same caption.
        std::vector<const char*> sameEntries;
        const char* sameCaption;
    } cases[] = {
        {"entry 2 current", 2, "", {"third"}, ""},
        {"entry 1 current", 1, "", {"second"}, ""},
        {"a caption hides the entry", 2, "*Lead*", {}, "*Lead*"},
    };
    for (const Case& c : cases) {
        const PixelImage drawn = captionMenuPicture(three, c.current, c.caption);
        const PixelImage expected = captionMenuPicture(c.sameEntries, c.sameEntries.empty() ? -1 : 0, c.sameCaption);
        EXPECT_TRUE(drawn.pixels == expected.pixels) << c.what;
        writeArtifact(std::string("caption_menu_") + (c.caption[0] ? "caption" : std::to_string(c.current)), drawn);
    }
    // The text is really drawn: two entries give two pictures.
    EXPECT_FALSE(captionMenuPicture(three, 0, "").pixels == captionMenuPicture(three, 2, "").pixels);
}
