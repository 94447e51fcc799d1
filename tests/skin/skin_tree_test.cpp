// The view tree's construction and placement from a layout list, against small fixture layers.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "gui/kit_frame.h"
#include "params/parameter_registry.h"
#include "skin/control_factory.h"
#include "skin/pixel_image.h"
#include "skin/skin_tree.h"

namespace {

// Answers find from a name map. layer.image points at the map entry's own image, so it is valid
// only while this fixture lives.
struct FixtureLayers : SkinLayers {
    struct Layer {
        int32_t left;
        int32_t top;
        PixelImage image;
    };
    std::map<std::string, Layer> byName;

    void add(const std::string& name, int32_t left, int32_t top, int32_t width, int32_t height) {
        // Adding a name twice replaces the earlier layer.
        byName[name] = Layer{left, top, PixelImage(width, height)};
    }
    bool find(const std::string& name, SkinLayer& layer) const override {
        auto it = byName.find(name);
        if (it == byName.end()) return false;
        layer.left = it->second.left;
        layer.top = it->second.top;
        layer.width = it->second.image.width;
        layer.height = it->second.image.height;
        layer.image = &it->second.image;
        return true;
    }
};

// A registry whose controls have the given default sizes, with layout entries added by the test.
struct Fixture {
    ParameterRegistry registry;
    // Each control's value lives in the next slot here, so a test can make at most 64 controls.
    float values[64] = {};
    int32_t next = 0;

    // Ids run P0, P1 and so on in call order, so a layer named "P3" matches the fourth control.
    // The return value is the control's parameter index.
    int32_t control(int32_t width, int32_t height) {
        const std::string id = "P" + std::to_string(next);
        registry.add(width, height, id, "", &values[next], Linear, 0.5f, 0.5f, nullptr);
        return next++;
    }
    void entry(int32_t kind, const std::string& name = "", int32_t width = 0, int32_t height = 0,
               float* data = nullptr) {
        // Entries and parameters are recorded in one registry. The tree tests depend on the order
        // in which control and entry are called.
        registry.addLayoutEntry(kind, name, width, height, data, "");
    }
};

CRect rectOf(const SkinNode& node) { return node.rect; }

}  // namespace

TEST(SkinTree, ParametersBecomeControlsOfTheGroupOpenAtTheNextEntry) {
    Fixture f;
    f.entry(Row);
    f.control(10, 5);
    f.control(20, 5);
    f.entry(Element, "", 4, 4);
    f.entry(Element, "", 4, 4);  // same paramIndex: no control between the two
    f.control(5, 5);
    f.entry(EndGroup);
    f.control(7, 7);  // after the last entry: no node
    FixtureLayers layers;
    // The root is not a control and has index -1. The later tests treat it as a Row.
    SkinNode root(false, -1);
    buildSkinTree(root, f.registry, layers);
    ASSERT_EQ(root.children.size(), 1u);
    const SkinNode& row = root.children[0];
    // The five children are P0, P1, the two Elements and P2. P3 was added after the last entry, so
    // it has no node.
    ASSERT_EQ(row.children.size(), 5u);
    EXPECT_TRUE(row.children[0].isControl);
    EXPECT_EQ(row.children[0].index, 0);
    EXPECT_EQ(row.children[1].index, 1);
    EXPECT_FALSE(row.children[2].isControl);
    EXPECT_FALSE(row.children[3].isControl);
    EXPECT_TRUE(row.children[4].isControl);
    EXPECT_EQ(row.children[4].index, 2);
}

TEST(SkinTree, RowsFlowSideBySideAndLayersOverrideTheFlow) {
    Fixture f;
    f.entry(Row);
    f.control(10, 4);
    f.control(20, 6);
    f.control(5, 3);
    f.entry(EndGroup);
    f.entry(Row);
    f.control(10, 4);  // P3 sits on its own layer at x = 300
    f.control(8, 4);
    f.entry(EndGroup);
    FixtureLayers layers;
    // This layer's name is P3's id, so that control is placed at 300,40 and takes the layer's 12
    // by 12 size instead of its default 10 by 4.
    layers.add("P3", 300, 40, 12, 12);
    SkinNode root(false, -1);
    buildSkinTree(root, f.registry, layers);
    const SkinNode& row = root.children[0];
    EXPECT_EQ(row.children[0].rect.left, 0);
    // Children flow left to right: 0, then 0 + 10, then 10 + 20. The row ends at 30 + 5 = 35.
    EXPECT_EQ(row.children[1].rect.left, 10);
    EXPECT_EQ(row.children[2].rect.left, 30);
    EXPECT_EQ(row.rect.right, 35);
    EXPECT_EQ(row.rect.getHeight(), root.rect.getHeight());  // stretched to the root's height
    // Layout shrinks each Row to its tallest child. Before layout the Row was stretched to the
    // root's height.
    root.layout(f.registry, 0, 0, layers);
    EXPECT_EQ(row.rect.getHeight(), 6);  // laid out: the tallest child
    const SkinNode& second = root.children[1];
    EXPECT_EQ(rectOf(second.children[0]), CRect(300, 40, 312, 52));
    EXPECT_EQ(second.children[1].rect.left, 312);  // continues from the layer's right edge
}

TEST(SkinTree, ColumnsStackAndStretchGivesChildrenTheirParentsCrossSize) {
    Fixture f;
    f.entry(Column);
    f.control(10, 4);
    f.control(30, 6);
    f.entry(EndGroup);
    f.entry(Column);  // empty: width 0 after layout
    f.entry(EndGroup);
    FixtureLayers layers;
    SkinNode root(false, -1);
    buildSkinTree(root, f.registry, layers);
    const SkinNode& column = root.children[0];
    // A Column stacks its children: tops at 0 and 4, height 4 + 6 = 10, and width equal to the
    // widest child, 30.
    EXPECT_EQ(column.children[0].rect.top, 0);
    EXPECT_EQ(column.children[1].rect.top, 4);
    EXPECT_EQ(column.rect.getWidth(), 30);
    EXPECT_EQ(column.rect.getHeight(), 10);
    // The root is a Row: every child takes the root's height.
    EXPECT_EQ(root.children[1].rect.getWidth(), 0);
    EXPECT_EQ(root.children[1].rect.getHeight(), root.rect.getHeight());
    // Controls keep their own size.
    EXPECT_EQ(column.children[0].rect.getWidth(), 10);
}

TEST(SkinTree, ElementLayersAndTheBackgroundDecideTheFinalSize) {
    Fixture f;
    f.entry(Element, "E", 48, 8);
    FixtureLayers layers;
    layers.add("E", 100, 50, 30, 10);
    // The bg layer's size becomes the root's rectangle.
    layers.add("bg", 0, 0, 400, 300);
    SkinNode root(false, -1);
    buildSkinTree(root, f.registry, layers);
    EXPECT_EQ(rectOf(root.children[0]), CRect(100, 50, 130, 60));  // 48 x 10 after layout, back to 30 x 10
    EXPECT_EQ(rectOf(root), CRect(0, 0, 400, 300));
}

TEST(SkinTree, PagesShareTheirSwitchRectangleAndOwnTheirOrigin) {
    Fixture f;
    float selector = 0.0f;
    f.entry(Row);
    f.control(50, 10);
    // The switch's selector value comes from selector. The two Columns that follow are its pages,
    // and their layers give both the same rectangle.
    f.entry(PageSwitch, "pages", 0, 0, &selector);
    f.entry(Column, "pageA");
    f.control(10, 10);
    f.entry(EndGroup);
    f.entry(Column, "pageB");
    f.control(20, 20);
    f.entry(EndGroup);
    f.entry(EndGroup);
    f.entry(EndGroup);
    FixtureLayers layers;
    layers.add("pageA", 60, 5, 100, 80);
    layers.add("pageB", 60, 5, 100, 80);
    SkinNode root(false, -1);
    buildSkinTree(root, f.registry, layers);
    const SkinNode& pages = root.children[0].children[1];
    ASSERT_EQ(pages.children.size(), 2u);
    EXPECT_EQ(rectOf(pages.children[0]), rectOf(pages.children[1]));
    // A page's relativeRect is its layer rectangle: origin 60,5 and size 100 by 80.
    EXPECT_EQ(pages.children[0].relativeRect, CRect(60, 5, 160, 85));
    // A page's controls are relative to the page.
    EXPECT_EQ(pages.children[0].children[0].relativeRect.left, 0);
    EXPECT_EQ(pages.children[0].children[0].relativeRect.top, 0);
}

TEST(SkinTree, ExtraEndMarkersNeverPopTheRoot) {
    Fixture f;
    f.entry(EndGroup);
    f.entry(EndGroup);
    f.control(10, 10);
    f.entry(Element, "", 2, 2);
    FixtureLayers layers;
    SkinNode root(false, -1);
    buildSkinTree(root, f.registry, layers);
    // Both leading EndGroups are ignored, so the control and the Element still land directly in
    // the root.
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_TRUE(root.children[0].isControl);
}

TEST(SkinTree, SelectorValuesPickPagesAsRoundedFloats) {
    struct Case {
        float selector;
        int32_t page;
    } cases[] = {
        {0.0f, 0},
        {1.49f, 1},
        {1.5f, 2},
        {-0.4f, 0},
        {-0.6f, -1},
        {std::numeric_limits<float>::quiet_NaN(), -1},
        {std::numeric_limits<float>::infinity(), -1},
        {3.0e38f, -1},
    };
    // 1.49 gives 1, 1.5 gives 2, -0.4 gives 0 and -0.6 gives -1. NaN, infinity and 3e38 all give
    // -1.
    for (const Case& c : cases) EXPECT_EQ(selectedPage(c.selector), c.page) << c.selector;
}

TEST(ControlFactory, DecisionTable) {
    float value = 0.0f;
    struct Case {
        const char* what;
        int32_t curve;
        float centre;
        float halfRange;
        int32_t items;
        bool tab;
        bool permutation;
        CRect rect;
        ControlKind kind;
    } cases[] = {
        {"switch", Stepped, 0.5f, 0.5f, 0, false, false, CRect(0, 0, 8, 8), ControlKind::Toggle},
        {"switch with names", Stepped, 0.5f, 0.5f, 2, false, false, CRect(0, 0, 8, 8), ControlKind::Menu},
        {"switch as tabs", Stepped, 0.5f, 0.5f, 0, true, false, CRect(0, 0, 8, 8), ControlKind::Tab},
        {"24 steps, square", Stepped, 0.0f, 24.0f, 0, false, false, CRect(0, 0, 17, 17), ControlKind::Knob},
        {"24 steps, wide", Stepped, 0.0f, 24.0f, 0, false, false, CRect(0, 0, 64, 8), ControlKind::Slider},
        {"23.5 steps", Stepped, 0.0f, 23.5f, 0, false, false, CRect(0, 0, 17, 17), ControlKind::Menu},
        {"items win", Stepped, 0.0f, 100.0f, 3, false, false, CRect(0, 0, 17, 17), ControlKind::Menu},
        {"tab beats permutation", Stepped, 3.0f, 3.0f, 7, true, true, CRect(0, 0, 300, 8), ControlKind::Tab},
        {"permutation", Stepped, 3.0f, 3.0f, 7, false, true, CRect(0, 0, 308, 8), ControlKind::Permutation},
        {"linear square", Linear, 0.0f, 1.0f, 0, false, false, CRect(0, 0, 17, 17), ControlKind::Knob},
        {"linear wide", Linear, 0.0f, 1.0f, 0, false, false, CRect(0, 0, 64, 8), ControlKind::Slider},
    };
    for (const Case& c : cases) {
        // Every record has a default size of 64 by 8. The rect passed to chooseControlKind decides
        // the shape: 17 by 17 counts as square, and 64 by 8 or 308 by 8 counts as wide.
        ParameterRecord record(64, 8, "X", "", &value, c.curve, c.centre, c.halfRange, nullptr);
        std::string items;
        for (int32_t i = 0; i < c.items; ++i) items += "I" + std::to_string(i) + "|";
        // Items are joined as "I0|I1|..." and set only when a case has any.
        if (c.items) record.setItems(items);
        record.isTabSelector = c.tab;
        record.isPermutation = c.permutation;
        EXPECT_EQ(chooseControlKind(record, c.rect), c.kind) << c.what;
    }
    // A default size of -1 by -1 gives None whatever rect is passed.
    ParameterRecord hidden(-1, -1, "GLC", "", &value, Linear, 0.5f, 0.5f, nullptr);
    EXPECT_EQ(chooseControlKind(hidden, CRect(0, 0, 10, 10)), ControlKind::None);
}

TEST(ControlFactory, KnobStripsByWidthAndOrigins) {
    // knobStripClass changes value at widths 15, 23 and 29. Each pair tests the last width below a
    // change and the first width at it.
    const int32_t widths[] = {14, 15, 22, 23, 28, 29};
    const int32_t strips[] = {0, 1, 1, 2, 2, 3};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(knobStripClass(widths[i]), strips[i]) << widths[i];

    float value = 0.0f;
    ParameterRecord symmetric(17, 17, "A", "", &value, Linear, 0.0f, 1.0f, nullptr);
    ParameterRecord fromZero(17, 17, "B", "", &value, Linear, 0.5f, 0.5f, nullptr);
    value = 1.5f;
    ParameterRecord aboveZero(17, 17, "C", "", &value, Linear, 1.5f, 0.5f, nullptr);
    // The range -1..1 has its origin at its middle, 0.5. The ranges 0..1 and 1..2 both have their
    // origin at 0.
    EXPECT_FLOAT_EQ(controlOrigin(symmetric), 0.5f);
    EXPECT_FLOAT_EQ(controlOrigin(fromZero), 0.0f);
    EXPECT_FLOAT_EQ(controlOrigin(aboveZero), 0.0f);
    // 7! = 5040.
    EXPECT_EQ(factorial(7) - 1, 5039);
}

namespace {

// Makes plain CControls and records them in a table, as the editor does.
struct TableFactory : SkinViewFactory {
    std::vector<CControl*> controls;
    int32_t texts = 0;

    // The table is indexed by tag, so it needs one slot for each registry parameter.
    explicit TableFactory(int32_t size) : controls(static_cast<size_t>(size), nullptr) {}
    CControl* createControl(CFrame*, int32_t tag, const CRect& rect, const CRect&) override {
        // The tag is the parameter index, which controlCreated then uses as the table slot.
        return new CControl(rect, nullptr, tag);
    }
    void controlCreated(int32_t tag, CControl* control, PixelImage*) override { controls[tag] = control; }
    // Only counts the calls; nothing is painted.
    void paintText(PixelImage&, const CRect&, const std::string&) override { ++texts; }
};

struct PagedFixture {
    Fixture f;
    float selector = 0.0f;
    FixtureLayers layers;
    SkinNode root{false, -1};
    CFrame* frame = nullptr;
    TableFactory* factory = nullptr;

    // Builds a row holding control P0 and a page switch. Page A holds P1 and an Element SPOT; page
    // B holds P2, a Text SPOT and an Element SPOT. The tree is built, views are made in a frame of
    // the root's size, and the root view is added to the frame. switchPages then attaches the page
    // for selector 0, page A.
    PagedFixture() {
        f.entry(Row);
        f.control(20, 10);
        f.entry(PageSwitch, "pages", 0, 0, &selector);
        f.entry(Column, "pageA");
        f.control(10, 10);
        f.entry(Element, "SPOT", 5, 5);
        f.entry(EndGroup);
        f.entry(Column, "pageB");
        f.control(10, 10);
        f.entry(Text, "SPOT", 5, 5);
        f.entry(Element, "SPOT", 6, 6);
        f.entry(EndGroup);
        f.entry(EndGroup);
        f.entry(EndGroup);
        layers.add("bg", 0, 0, 200, 100);
        layers.add("pageA", 30, 0, 100, 60);
        layers.add("pageB", 30, 0, 100, 60);
        buildSkinTree(root, f.registry, layers);
        frame = new CFrame(root.rect, nullptr, nullptr);
        factory = new TableFactory(f.registry.size());
        root.createViews(*factory, f.registry, frame, true, nullptr, nullptr, layers);
        // The root view takes a reference before the frame is handed it.
        root.view->remember();
        frame->addView(root.view);
        root.switchPages(f.registry, nullptr);
    }
    ~PagedFixture() {
        // Views are released before the frame and factory are deleted, because releaseViews uses
        // the frame and the factory's table.
        root.releaseViews(frame, factory->controls);
        delete frame;
        delete factory;
    }
    // The page switch is the row's second child, after P0's control.
    SkinNode& pages() { return root.children[0].children[1]; }
};

}  // namespace

TEST(SkinTreeViews, OnePageOfASwitchIsAttachedAtATime) {
    PagedFixture p;
    SkinNode& pages = p.pages();
    // With the selector at 0, only page A is attached.
    EXPECT_TRUE(p.root.view->isChild(pages.children[0].view));
    EXPECT_FALSE(p.root.view->isChild(pages.children[1].view));
    p.selector = 1.0f;
    p.root.switchPages(p.f.registry, nullptr);
    p.root.switchPages(p.f.registry, nullptr);  // the same page twice: added once
    EXPECT_FALSE(p.root.view->isChild(pages.children[0].view));
    EXPECT_TRUE(p.root.view->isChild(pages.children[1].view));
    EXPECT_EQ(p.root.view->getNbViews(), 2);  // the row's control and one page
    p.selector = std::numeric_limits<float>::quiet_NaN();
    p.root.switchPages(p.f.registry, nullptr);
    // NaN selects no page, so only the row's control is left.
    EXPECT_EQ(p.root.view->getNbViews(), 1);
    // Hidden pages keep their controls.
    EXPECT_NE(p.factory->controls[1], nullptr);
    // Slots 1 and 2 are the controls of pages A and B.
    EXPECT_NE(p.factory->controls[2], nullptr);
}

TEST(SkinTreeViews, FindContainerReturnsTheFirstElementAndItsPage) {
    PagedFixture p;
    p.selector = 1.0f;
    p.root.switchPages(p.f.registry, nullptr);
    CRect where;
    // The first Element called SPOT lies on the hidden page A; the Text of that name is never found.
    CViewContainer* container = p.root.findContainer(where, p.f.registry, "SPOT", nullptr);
    EXPECT_EQ(container, p.pages().children[0].view);
    EXPECT_EQ(where, CRect(0, 10, 100, 15));  // a column child takes the column's width
    // An unknown name gives nullptr.
    EXPECT_EQ(p.root.findContainer(where, p.f.registry, "NOPE", nullptr), nullptr);
}

TEST(SkinTreeViews, ReleaseClearsTheControlTable) {
    PagedFixture p;
    p.root.releaseViews(p.frame, p.factory->controls);
    // Release sets every slot of the table to null, empties the frame and drops the root's
    // children.
    for (CControl* control : p.factory->controls) EXPECT_EQ(control, nullptr);
    EXPECT_EQ(p.frame->getNbViews(), 0);
    EXPECT_TRUE(p.root.children.empty());
}
