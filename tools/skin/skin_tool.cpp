// Draws Kutrem Tavro's skin from scratch and writes it as a layered Photoshop-format document:
// "bg", a background for every page, the tab strips, the knob film strips, the three bitmap fonts,
// the named elements and a placement layer for every control of the parameter registry.
//
//   skin <output.psd> [artifact folder]
//
// With an artifact folder it also writes PNG pictures there: "bg" with every page of the first
// choice of each switch, every page composited at its place, and the font and knob strips.

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/synth_engine.h"
#include "gui/png_artifact.h"
#include "params/parameter_registry.h"
#include "psd_writer.h"
#include "raster.h"
#include "skin/glyph_set.h"
#include "skin/skin_names.h"

namespace {

// The fixed page areas in main, the window checks and the merged image all use this document size.
constexpr int32_t kWidth = 1021;
constexpr int32_t kHeight = 715;
// main opens its font files by name from this folder; a file that cannot be opened makes FontFace
// throw.
const std::string kFontFolder = "/usr/share/fonts/truetype/dejavu/";

// Palette: a calm dark panel, one accent per section.
constexpr Rgba kWindow = rgb(30, 32, 36);
constexpr Rgba kPanel = rgb(40, 43, 48);
constexpr Rgba kPanelLine = rgb(62, 66, 74);
constexpr Rgba kLabel = rgb(196, 200, 206);
constexpr Rgba kFieldDark = rgb(20, 21, 24);
constexpr Rgba kFieldLight = rgb(206, 210, 214);
// The accents tint page frames, titles and instance prefixes; main pairs each page with one in its
// sections table.
constexpr Rgba kAccentOsc = rgb(238, 150, 60);
constexpr Rgba kAccentMatrix = rgb(176, 130, 230);
constexpr Rgba kAccentMod = rgb(110, 200, 120);
constexpr Rgba kAccentPlay = rgb(90, 190, 220);
constexpr Rgba kAccentStages = rgb(100, 150, 240);
constexpr Rgba kAccentFx = rgb(230, 100, 120);
constexpr Rgba kAccentPresets = rgb(230, 205, 90);

// Rectangles are half-open. overlaps needs shared interior, so {0, 0, 10, 10} and {10, 0, 5, 5}
// touch without overlapping, while inside accepts equal edges.
struct Rect {
    int32_t x = 0, y = 0, w = 0, h = 0;
    int32_t right() const { return x + w; }
    int32_t bottom() const { return y + h; }
    bool overlaps(const Rect& o) const { return x < o.right() && o.x < right() && y < o.bottom() && o.y < bottom(); }
    bool inside(const Rect& o) const { return x >= o.x && y >= o.y && right() <= o.right() && bottom() <= o.bottom(); }
};

// controlKindOf picks one for each parameter. The kind sets the control's size in sizeControl, its
// label layout in flow and its art in drawControlArt.
enum class ControlKind { Toggle, Tab, Permutation, Menu, Knob, HBar, VBar };

enum class NodeKind { Root, Row, Column, Switch, Element, Text, Control };

// A node of the tree that buildTree makes from the registry layout. flow fills in the placement
// fields, and the drawing and checks read them.
struct Node {
    NodeKind kind = NodeKind::Root;
    int32_t index = -1;  // entry index, or record index for controls
    std::string name;
    std::vector<Node> children;
    // True for groups and controls directly under a page switch. A page gets its own canvas and
    // layer, and directControls and drawInto stop at it.
    bool isPage = false;
    Rect rect;  // placed, document coordinates
    // Controls
    ControlKind control = ControlKind::Knob;
    // sizeControl sets its size and flow sets its origin.
    Rect controlRect;
    std::string label;
    Rect labelRect;
    Rgba accent = kAccentOsc;
    // flow sets this when it sizes the control, and main reports every control still unplaced.
    bool placed = false;
    bool alone = false;  // the only control of its row
    bool title = false;  // a section's on switch: labelled with the section's name
    std::string prefix;  // the instance name before the first label of an instance row ("LFO 1")
    bool stacked = false;  // the prefix stands above the label instead of before it
};

// Maps a record index to an instance name. makeLabels fills it for the first control of each
// instance, and flow reads it.
std::map<int32_t, std::string> instancePrefixes;

// These fonts and the medium glyph set are shared by sizing and drawing. mediumGlyphs and
// mediumHeight must be set before any menu is sized.
struct Tools {
    FT_Library library{};
    std::unique_ptr<FontFace> labelFont, titleFont, smallStripFont, mediumStripFont, bigStripFont;
    std::unique_ptr<GlyphSet> mediumGlyphs;
    int32_t mediumHeight = 0;
};

Tools tools;
// main sets this from the engine before any tree function runs; all of them read parameter records
// through it.
const ParameterRegistry* registry = nullptr;

// ---- fonts -------------------------------------------------------------------------------------

// One row of the 63 glyphs "!" to "_": each glyph one run of columns with some alpha, gaps inside a
// glyph bridged with alpha-1 pixels, one transparent column between glyphs.
// mono: crisp pixels of alpha 0 or 255 (the editor's menu faces draw every covered pixel opaque).
PixelImage makeFontStrip(const FontFace& font, Rgba ink, bool mono) {
    // Each character is rendered, copied to one byte per pixel and trimmed, then placed so that
    // all glyphs share one baseline row.
    FT_Face face = font.face;
    struct Cut {
        std::vector<uint8_t> pixels;
        int32_t width = 0, rows = 0, top = 0;
    };
    std::vector<Cut> cuts;
    int32_t above = 0, below = 0;
    // Characters run from code 33, kSkinGlyphCount of them; one that fails to load throws.
    for (int c = 33; c < 33 + kSkinGlyphCount; ++c) {
        if (FT_Load_Char(face, static_cast<FT_ULong>(c),
                         FT_LOAD_RENDER | (mono ? FT_LOAD_TARGET_MONO | FT_LOAD_MONOCHROME : FT_LOAD_TARGET_LIGHT)) != 0)
            throw std::runtime_error("glyph missing");
        const FT_Bitmap& bm = face->glyph->bitmap;
        Cut cut;
        cut.width = static_cast<int32_t>(bm.width);
        cut.rows = static_cast<int32_t>(bm.rows);
        cut.top = face->glyph->bitmap_top;
        for (uint32_t r = 0; r < bm.rows; ++r)
            for (uint32_t x = 0; x < bm.width; ++x) {
                const uint8_t* line = bm.buffer + static_cast<int64_t>(r) * bm.pitch;
                // Mono bitmaps pack eight pixels per byte, with the leftmost in the top bit. Bit 7
                // - x % 8 of byte x / 8 becomes 255 or 0; grey bitmaps are copied as they are.
                cut.pixels.push_back(bm.pixel_mode == FT_PIXEL_MODE_MONO ? ((line[x / 8] >> (7 - x % 8)) & 1u ? 255 : 0)
                                                                         : line[x]);
            }
        // Trim empty columns at either side.
        auto columnEmpty = [&](int32_t x) {
            for (int32_t r = 0; r < cut.rows; ++r)
                if (cut.pixels[static_cast<size_t>(r * cut.width + x)]) return false;
            return true;
        };
        // Example: a glyph 7 columns wide with ink only in columns 1 to 4 ends with l = 1 and rgt
        // = 5, a width of 4.
        int32_t l = 0, rgt = cut.width;
        while (l < rgt && columnEmpty(l)) ++l;
        while (rgt > l && columnEmpty(rgt - 1)) --rgt;
        Cut trimmed = cut;
        trimmed.width = rgt - l;
        trimmed.pixels.clear();
        for (int32_t r = 0; r < cut.rows; ++r)
            for (int32_t x = l; x < rgt; ++x) trimmed.pixels.push_back(cut.pixels[static_cast<size_t>(r * cut.width + x)]);
        // A glyph with no ink at all has no column run, so it throws.
        if (trimmed.width == 0) throw std::runtime_error("empty glyph");
        // above is the tallest rise over the baseline and below the deepest drop under it; their
        // sum is the strip height.
        above = std::max(above, trimmed.top);
        below = std::max(below, trimmed.rows - trimmed.top);
        cuts.push_back(trimmed);
    }
    const int32_t height = above + below;
    if (height > 64) throw std::runtime_error("font strip taller than 64");
    int32_t width = 0;
    // One transparent column follows each glyph except the last. Three glyphs of width 4 make 4 +
    // 1 + 4 + 1 + 4 = 14.
    for (const Cut& cut : cuts) width += cut.width + 1;
    width -= 1;
    PixelImage strip(width, height);
    int32_t x0 = 0;
    const uint32_t colour = (static_cast<uint32_t>(ink.r) << 16) | (static_cast<uint32_t>(ink.g) << 8) | ink.b;
    for (const Cut& cut : cuts) {
        // This puts the glyph's top row bitmap_top rows above the shared baseline row, which is at
        // row above.
        const int32_t y0 = above - cut.top;
        for (int32_t x = 0; x < cut.width; ++x) {
            bool any = false;
            for (int32_t r = 0; r < cut.rows; ++r) {
                const uint8_t v = cut.pixels[static_cast<size_t>(r * cut.width + x)];
                if (!v) continue;
                any = true;
                strip.pixels[static_cast<size_t>((y0 + r) * width + x0 + x)] = (static_cast<uint32_t>(v) << 24) | colour;
            }
            // A column with no ink inside a glyph gets an alpha-1 pixel on the bottom row. The
            // glyph then stays one unbroken run of columns, while the separator column stays fully
            // transparent.
            if (!any) strip.pixels[static_cast<size_t>((height - 1) * width + x0 + x)] = (1u << 24) | colour;
        }
        x0 += cut.width + 1;
    }
    return strip;
}

// ---- knobs and tabs -----------------------------------------------------------------------------

PixelImage makeKnobStrip(int32_t w) {
    // Frames are stacked vertically, and frame f fills rows f * w through f * w + w - 1.
    PixelImage strip(w, w * kSkinKnobFrames);
    const float pi = 3.14159265f;
    for (int32_t f = 0; f < kSkinKnobFrames; ++f) {
        PixelImage frame(w, w);
        const float c = w / 2.0f;
        const float outer = w / 2.0f - 0.5f;
        // value goes from 0 at frame 0 to 1 at frame 62. With y pointing down, the sweep from 0.75
        // pi through 1.5 pi runs from lower left over the top to lower right.
        const float value = f / 62.0f;
        const float start = 0.75f * pi, sweep = 1.5f * pi;
        const float angle = start + sweep * value;
        // A translucent shadow disc sits 0.6 pixels lower, under the dark face.
        fillCircle(frame, c, c + 0.6f, outer, rgb(0, 0, 0, 110));
        fillCircle(frame, c, c, outer, rgb(16, 17, 20));
        // value arc
        const float arcIn = outer - std::max(1.6f, w * 0.1f), arcOut = outer - 0.3f;
        // 97 dots are drawn along the arc, each lit while its angle is within the value's angle.
        // The 1e-4 margin keeps the dot at the value itself lit despite float rounding.
        for (int32_t s = 0; s <= 96; ++s) {
            const float a = start + sweep * s / 96.0f;
            const bool lit = a <= angle + 1e-4f;
            const float mid = (arcIn + arcOut) / 2;
            fillCircle(frame, c + std::cos(a) * mid, c + std::sin(a) * mid, (arcOut - arcIn) / 2,
                       lit ? rgb(240, 170, 80) : rgb(58, 60, 66));
        }
        // The body sits inside the arc with a gap of at least one pixel, and a smaller, lighter
        // highlight circle sits a little above its centre.
        const float body = arcIn - std::max(1.0f, w * 0.06f);
        fillCircle(frame, c, c, body, rgb(92, 96, 104));
        fillCircle(frame, c, c - body * 0.15f, body * 0.82f, rgb(112, 116, 124));
        // The pointer runs along the value angle from 20 percent of the body radius out to its
        // rim.
        drawLine(frame, c + std::cos(angle) * body * 0.2f, c + std::sin(angle) * body * 0.2f, c + std::cos(angle) * body,
                 c + std::sin(angle) * body, std::max(1.4f, w * 0.11f), rgb(250, 250, 250));
        for (int32_t y = 0; y < w; ++y)
            for (int32_t x = 0; x < w; ++x)
                strip.pixels[static_cast<size_t>((f * w + y) * w + x)] = frame.pixels[static_cast<size_t>(y * w + x)];
    }
    return strip;
}

// A tab: the normal look above the selected look.
PixelImage makeTab(int32_t w, int32_t h, const std::string& text, Rgba accent) {
    // Each look is h rows high: look 0 takes rows 0 to h - 1, and look 1 the rows below.
    PixelImage tab(w, 2 * h);
    for (int look = 0; look < 2; ++look) {
        const int32_t y = look * h;
        const Rgba face = look ? accent : rgb(52, 55, 62);
        fillRect(tab, 0, y, w, h, kWindow);
        // The rounded shapes are 3 rows taller than a look, so only their top corners show. Look
        // 1's window fill paints over the spill from look 0, and the image edge cuts off the spill
        // from look 1.
        fillRoundRect(tab, 0.5f, y + 0.5f, w - 1.0f, h + 3.0f, 3.0f, look ? mix(accent, rgb(0, 0, 0), 0.25f) : kPanelLine);
        fillRoundRect(tab, 1.5f, y + 1.5f, w - 3.0f, h + 3.0f, 2.5f, face);
        const int32_t tw = tools.titleFont->textWidth(text);
        // The text is centred on the title font's width and line height, then moved down one row.
        // It is dark on the accent face when selected.
        tools.titleFont->draw(tab, (w - tw) / 2, y + (h - tools.titleFont->lineHeight()) / 2 + 1, text,
                              look ? rgb(20, 20, 24) : kLabel);
    }
    return tab;
}

// ---- the tree -----------------------------------------------------------------------------------

bool isStepped(const ParameterRecord& r) { return r.curve == Stepped; }

// Stepped records with a 0..1 range and no item texts become toggles. Other stepped records with
// items or a half range under 24 become tabs, permutations or menus. Everything else, including
// stepped records with wide ranges, becomes a knob when the record is square and a bar otherwise.
ControlKind controlKindOf(const ParameterRecord& r) {
    if (isStepped(r)) {
        if (r.centre == 0.5f && r.halfRange == 0.5f && !r.hasItems() && !r.isTabSelector) return ControlKind::Toggle;
        if (r.halfRange < 24.0f || r.hasItems()) {
            if (r.isTabSelector) return ControlKind::Tab;
            if (r.isPermutation) return ControlKind::Permutation;
            return ControlKind::Menu;
        }
    }
    if (r.width == r.height) return ControlKind::Knob;
    return r.width > r.height ? ControlKind::HBar : ControlKind::VBar;
}

std::string abbreviate(std::string text);

// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
int32_t nearestInt(float v) { return v >= 0 ? static_cast<int32_t>(v + 0.5f) : -static_cast<int32_t>(0.5f - v); }

std::string menuText(const ParameterRecord& r, int32_t i) {
    const char* text = r.getItemText(static_cast<uint32_t>(i));
    // Without an item text, value i shows as the range's lowest integer plus i; centre 3 with half
    // range 3 shows 0 for i = 0.
    return text ? std::string(text) : std::to_string(nearestInt(r.centre - r.halfRange) + i);
}

// Width a menu needs to show its longest value.
int32_t menuWidth(const ParameterRecord& r) {
    // hi - lo counts the steps: centre 3 and half range 3 give lo = 0 and hi = 7, seven values 0
    // to 6. At most 400 values are measured.
    const int32_t lo = nearestInt(r.centre - r.halfRange), hi = nearestInt(r.centre + 1 + r.halfRange);
    int32_t widest = 0;
    for (int32_t i = 0; i < hi - lo && i < 400; ++i)
        widest = std::max(widest, tools.mediumGlyphs->textWidth(menuText(r, i)));
    // Four pixels of padding, plus 18 for step arrows. The width is then held to 30..92 with
    // arrows and 16..80 without.
    int32_t w = widest + 4 + (r.stepArrows ? 18 : 0);
    return std::clamp(w, r.stepArrows ? 30 : 16, r.stepArrows ? 92 : 80);
}

// Short label: the words after an instance number ("Oscillator 0 Amp" gives "Amp").
std::string abbreviate(std::string text) {
    static const std::pair<const char*, const char*> kShort[] = {
        {"Low Frequency Oscillator", "LFO"}, {"Envelope Generator", "EG"}, {"Frequency", "Freq"},
        {"Sensitivity", "Sens"}, {"Velocity", "Vel"}, {"Amplitude", "Amp"}, {"Resonance", "Res"},
        {"Configuration", "Config"}, {"Polyphony", "Poly"}, {"Arpeggiator", "Arp"}, {"Low Pass", "LP"},
        {"High Pass", "HP"}, {"Fundamental", "Fund"}, {"Transpose", "Transp"}, {"Octaves", "Oct"},
        {"Standard", "Std"}, {"Equalizer", "EQ"}, {"Dynamics", "Dyn"}, {"Panorama", "Pan"},
        {"Feedback", "Fdbk"}, {"Modulation", "Mod"}, {"Threshold", "Thresh"}, {"Oscillator", "Osc"},
        {"KeyTrack", "KTrk"}, {"Release", "Rel"}, {"Attack", "Att"}, {"Sustain", "Sus"},
        {"Semitones", "Semi"}, {"Octave", "Oct"}, {"Phases", "Ph"}, {"Phase", "Ph"}, {"Fund Boost", "Fund"}, {"Mirror", "Mirr"}, {"Shape", "Shp"}, {"Level", "Lvl"}, {"Decay", "Dec"}, {"Delay Shp", "Dec Shp"},
        {"Vel Sens", "Vel"}, {"Unstable", "Unstab"}, {"Bitreduce", "Bits"}, {"Position", "Pos"},
        {"Distortion", "Dist"}, {"Compression", "Comp"}, {"Amount", "Amt"}, {"Time or Tempo", "Sync"},
    };
    // Replacements run in table order over the whole text, so later entries see earlier results.
    // "Fund Boost" and "Vel Sens" match text that is already shortened, and "Octaves" and "Phases"
    // come before "Octave" and "Phase" so the plural is replaced whole.
    for (const auto& a : kShort)
        for (size_t at = text.find(a.first); at != std::string::npos; at = text.find(a.first, at))
            text.replace(at, std::string(a.first).size(), a.second);
    return text;
}

// Example: "Oscillator 0 Amp" abbreviates to "Osc 0 Amp"; the number at index 1 is not the last
// word, so the label starts at "Amp".
std::string shortLabel(const ParameterRecord& r) {
    std::vector<std::string> words;
    std::string word;
    for (char c : abbreviate(r.name) + " ") {
        if (c == ' ') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    size_t from = 0;
    // Only the first three words are checked, and the last number among them that has a word after
    // it decides. A number that is the last word stays, so "Low Frequency Oscillator 1" keeps "LFO
    // 1".
    for (size_t i = 0; i < words.size() && i < 3; ++i) {
        const std::string& w = words[i];
        const bool number = !w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (number && i + 1 < words.size()) from = i + 1;
    }
    std::string out;
    for (size_t i = from; i < words.size(); ++i) out += (out.empty() ? "" : " ") + words[i];
    return out;
}

// Layout entries and parameters interleave by paramIndex. Before each entry, every parameter below
// that index not yet emitted becomes a control in the innermost open group.
Node buildTree() {
    Node root;
    // Open groups, innermost last. Only the innermost node's children grow, and none of them is on
    // the stack at that moment, so a reallocation moves no node the stack points to.
    std::vector<Node*> stack{&root};
    int32_t counter = 0;
    const auto& layout = registry->layout;
    for (size_t i = 0; i < layout.size(); ++i) {
        const LayoutEntry& e = layout[i];
        while (counter < e.paramIndex) {
            Node n;
            n.kind = NodeKind::Control;
            n.index = counter;
            n.name = (*registry)[counter].id;
            // Controls placed directly under a page switch count as pages too.
            n.isPage = stack.back()->kind == NodeKind::Switch;
            stack.back()->children.push_back(n);
            ++counter;
        }
        if (e.kind == EndGroup) {
            // EndGroup never pops the root, so an extra EndGroup leaves the stack usable.
            if (stack.size() > 1) stack.pop_back();
            continue;
        }
        Node n;
        n.index = static_cast<int32_t>(i);
        n.name = e.name;
        n.kind = e.kind == Row ? NodeKind::Row : e.kind == Column ? NodeKind::Column : e.kind == PageSwitch ? NodeKind::Switch
                 : e.kind == Element ? NodeKind::Element : NodeKind::Text;
        // Groups directly under a switch are pages; elements and text beside them are not.
        n.isPage = stack.back()->kind == NodeKind::Switch && n.kind != NodeKind::Element && n.kind != NodeKind::Text;
        stack.back()->children.push_back(n);
        // Groups become the innermost open group; elements and text stay leaves.
        if (e.kind == Row || e.kind == Column || e.kind == PageSwitch) stack.push_back(&stack.back()->children.back());
    }
    return root;
}

// Labels without the words every control of the same page starts with (the page says them).
std::map<int32_t, std::string> labels;

// Gathers controls below n without entering nested pages. self = true lets the starting node be
// entered even when it is a page.
void directControls(const Node& n, std::vector<const Node*>& out, bool self) {
    if (!self && n.isPage) return;
    if (n.kind == NodeKind::Control) out.push_back(&n);
    for (const Node& c : n.children) directControls(c, out, false);
}

std::vector<std::string> splitWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (char c : text + " ") {
        if (c == ' ') {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

// Counts controls and named elements, the things packItems can place as cells.
int32_t countItems(const Node& n) {
    int32_t count = n.kind == NodeKind::Control || (n.kind == NodeKind::Element && !n.name.empty()) ? 1 : 0;
    for (const Node& c : n.children) count += countItems(c);
    return count;
}

// A row with exactly one item marks its direct control children alone; flow lays such a toggle out
// as a check box with its label at the right.
void markAlone(Node& n) {
    if (n.kind == NodeKind::Row && n.children.size() >= 1 && countItems(n) == 1)
        for (Node& c : n.children)
            if (c.kind == NodeKind::Control) c.alone = true;
    for (Node& c : n.children) markAlone(c);
}

// For the root and each page, drops the leading words that all labels of its direct controls
// share. A word counts as shared only while every label still has a word after it, so no label
// becomes empty. For example, "Filter Cutoff" and "Filter Res" give "Cutoff" and "Res".
void makeLabels(const Node& n) {
    if (n.kind == NodeKind::Root || n.isPage) {
        std::vector<const Node*> controls;
        directControls(n, controls, true);
        std::vector<std::vector<std::string>> words;
        for (const Node* c : controls) words.push_back(splitWords(shortLabel((*registry)[c->index])));
        size_t common = 0;
        // With fewer than two controls nothing is shared, so the labels stay whole.
        if (words.size() >= 2) {
            for (;; ++common) {
                bool same = true;
                for (const auto& w : words)
                    if (w.size() <= common + 1 || w[common] != words[0][common]) same = false;
                if (!same) break;
            }
        }
        // Pages of numbered instances (envelopes, LFOs, sequencers): the first control of each names it.
        if (n.name == "lfo" || n.name == "seq" || n.name == "eg14tab" || n.name == "eg58tab") {
            // Instance names come from the first numeric word among the first three. The first
            // word names the kind, "Sequencer" becomes "SEQ", numbers from 100 give a G- name
            // counted from 1, and other numbers count from 1. "LFO 0 Rate" gives "LFO 1", and "EG
            // 100 Attack" gives "G-EG 1".
            std::string last;
            for (const Node* c : controls) {
                const std::vector<std::string> full = splitWords(abbreviate((*registry)[c->index].name));
                std::string instance;
                for (size_t k = 0; k < full.size() && k < 3; ++k) {
                    const std::string& w = full[k];
                    if (!w.empty() && std::all_of(w.begin(), w.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
                        const int number = std::stoi(w);
                        // A number in first place leaves the kind empty.
                        std::string kind = k > 0 ? full[0] : std::string();
                        if (kind == "Sequencer") kind = "SEQ";
                        instance = number >= 100 ? "G-" + kind + " " + std::to_string(number - 99)
                                                 : kind + " " + std::to_string(number + 1);
                        break;
                    }
                }
                // Only the first control of each run of one instance gets the prefix, because
                // later ones equal last.
                if (!instance.empty() && instance != last) instancePrefixes[c->index] = instance;
                last = instance;
            }
        }
        // Labels are keyed by record index, and sizeControl prefers them to shortLabel.
        for (size_t i = 0; i < controls.size(); ++i) {
            std::string text;
            for (size_t k = common; k < words[i].size(); ++k) text += (text.empty() ? "" : " ") + words[i][k];
            labels[controls[i]->index] = text;
        }
    }
    for (const Node& c : n.children) makeLabels(c);
}

Node* findNode(Node& n, const std::string& name) {
    // Depth-first, and the first match wins. Controls are skipped because their names are
    // parameter ids.
    if (n.name == name && n.kind != NodeKind::Control) return &n;
    for (Node& c : n.children)
        if (Node* f = findNode(c, name)) return f;
    return nullptr;
}

Node& requireNode(Node& root, const std::string& name) {
    Node* node = findNode(root, name);
    // main looks up every group it places by hand this way, so a group missing from the layout
    // stops the tool.
    if (node == nullptr) throw std::runtime_error("the layout has no group " + name);
    return *node;
}

// ---- placement ----------------------------------------------------------------------------------

constexpr int32_t kGapX = 5;
constexpr int32_t kGapY = 3;

// Gives fixed pixel sizes for known element names. "WaveDisplay2" is tested before "WaveDisplay",
// which also matches it, and rfind at 0 tests a prefix. Unknown names return false, and packItems
// leaves them out.
bool elementSize(const std::string& name, int32_t& w, int32_t& h) {
    if (name.find("WaveDisplay2") != std::string::npos) { w = 96; h = 81; return true; }
    if (name.find("WaveDisplay") != std::string::npos) { w = 45; h = 19; return true; }
    if (name.find("AdsrDisplay") != std::string::npos) { w = 126; h = 70; return true; }
    if (name.rfind("CC Learn ", 0) == 0) { w = 7; h = 7; return true; }
    if (name == "LIM_DISP") { w = 61; h = 7; return true; }
    return false;
}

void sizeControl(Node& n) {
    // This runs on every flow of the control, so a control flowed again is sized again from its
    // record.
    const ParameterRecord& r = (*registry)[n.index];
    n.control = controlKindOf(r);
    int32_t w = r.width, h = r.height;
    switch (n.control) {
        // Toggles and knobs have fixed sizes, and bars clamp the record's size. Menus take the
        // width of their widest value and a height just over the medium font, while tabs keep the
        // record's size.
        case ControlKind::Toggle: w = h = 11; break;
        case ControlKind::Knob: w = h = 19; break;
        case ControlKind::HBar: w = std::max(std::min(r.width, 40), 30); h = 7; break;
        case ControlKind::VBar: w = std::max(r.width, 9); h = std::clamp(r.height, 18, 60); break;
        case ControlKind::Menu: w = menuWidth(r); h = tools.mediumHeight + 2; break;
        case ControlKind::Permutation: w = 308; h = tools.mediumHeight + 4; break;
        case ControlKind::Tab: break;
    }
    if (r.name == r.id && r.id.rfind("MM", 0) == 0) {  // a cell of the modulation matrix table
        w = 57;
        h = 10;
    }
    n.controlRect = Rect{0, 0, w, h};
    const auto found = labels.find(n.index);
    // Records whose name equals their id get no label. Others take the page label from makeLabels,
    // or shortLabel if makeLabels never reached them.
    n.label = r.name == r.id ? std::string() : found != labels.end() ? found->second : shortLabel(r);
    // "Filter 0 On" or "Reverb On": the switch of a whole section carries its name, counted from 1.
    const std::vector<std::string> words = splitWords(r.name);
    n.title = false;
    // A toggle named with two or three words ending in "On" is titled. "Filter 0 On" gives "FILTER
    // 1" and "Reverb On" gives "REVERB". A non-numeric middle word gives no title, and KEYBOARD
    // keeps no number.
    if (n.control == ControlKind::Toggle && words.size() >= 2 && words.size() <= 3 && words.back() == "On") {
        std::string title = words[0];
        for (char& c : title) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        if (words.size() == 3) {
            if (!std::all_of(words[1].begin(), words[1].end(), [](char c) { return c >= '0' && c <= '9'; })) title.clear();
            else if (title != "KEYBOARD") title += " " + std::to_string(std::stoi(words[1]) + 1);
        }
        if (!title.empty()) {
            n.title = true;
            n.label = title;
        }
    }
}

struct Size {
    int32_t w = 0, h = 0;
};

// Declared ahead of use because flow and packFlat call each other.
Size flow(Node& n, int32_t x, int32_t y, int32_t maxW, int32_t maxH);

// The items a group packs: its controls and named elements in order, with nested groups flattened;
// page switches stay whole blocks.
// A null item is a line break: every Row inside a Column starts a new line.
bool dense = false;  // the matrix: tight gaps


// Rows of a page's own column (one per instance: LFOs, sequencers, learned controllers, matrix slots)
// start new lines; deeper groups just flow.
void packItems(Node& n, std::vector<Node*>& items) {
    // A Row with at least two items gets a break before and after it when it sits in a page's
    // Column or in any Column while dense. It then fills lines of its own, while other groups
    // flatten into the surrounding run.
    for (Node& c : n.children) {
        if (c.kind == NodeKind::Row || c.kind == NodeKind::Column) {
            const bool line = c.kind == NodeKind::Row && n.kind == NodeKind::Column && (n.isPage || dense) &&
                              countItems(c) >= 2;
            if (line) items.push_back(nullptr);
            packItems(c, items);
            if (line) items.push_back(nullptr);
        } else if (c.kind == NodeKind::Element) {
            // Named elements of a known size become items, with the size written into rect now;
            // all other elements are dropped.
            if (!c.name.empty() && elementSize(c.name, c.rect.w, c.rect.h)) items.push_back(&c);
        } else if (c.kind != NodeKind::Text) {
            // Controls and page switches become items; text is skipped.
            items.push_back(&c);
        }
    }
}

int32_t countControls(const Node& n) {
    int32_t count = n.kind == NodeKind::Control ? 1 : 0;
    for (const Node& c : n.children) count += countControls(c);
    return count;
}

// Packs the group's items in lines of cells, wrapping at the width; a page switch starts a new line
// and takes the whole width.
bool splitOscillators = true;

// Checks whether the subtree contains a page switch, the node itself included.
bool holdsSwitch(const Node& n) {
    if (n.kind == NodeKind::Switch) return true;
    for (const Node& c : n.children)
        if (holdsSwitch(c)) return true;
    return false;
}

// Control nodes carry their parameter id as name, so this finds that parameter anywhere below n.
bool holdsControl(const Node& n, const std::string& id) {
    if (n.kind == NodeKind::Control && n.name == id) return true;
    for (const Node& c : n.children)
        if (holdsControl(c, id)) return true;
    return false;
}

Size packFlat(Node& n, int32_t x, int32_t y, int32_t maxW, int32_t maxH);

// Side by side: each part of the group in its own column of equal width.
Size flowColumns(std::vector<Node>& parts, int32_t x, int32_t y, int32_t maxW, int32_t maxH) {
    // Each part gets width in proportion to its control count (at least 1 each), after gaps of
    // kGapX + 4 between parts. If every part holds a switch, the widths are equal instead.
    // Example: room 500 with counts 10 and 30 gives 125 and 375.
    const int32_t k = static_cast<int32_t>(parts.size());
    int32_t total = 0;
    for (const Node& p : parts) total += std::max(countControls(p), 1);
    const int32_t room = maxW - (k - 1) * (kGapX + 4);
    int32_t h = 0, px = x;
    bool allSwitch = true;
    for (const Node& p : parts) allSwitch = allSwitch && holdsSwitch(p);
    for (int32_t i = 0; i < k; ++i) {
        const Node& p = parts[static_cast<size_t>(i)];
        const bool even = allSwitch;
        const int32_t cw = even ? room / k : room * std::max(countControls(p), 1) / total;
        h = std::max(h, packFlat(parts[static_cast<size_t>(i)], px, y, cw, maxH).h);
        px += cw + kGapX + 4;
    }
    // The columns always report the full width they were given and the height of the tallest part.
    return Size{maxW, h};
}

Size flowChildren(Node& n, int32_t x, int32_t y, int32_t maxW, int32_t maxH, bool horizontal) {
    // Groups of several switching sections (the stages, the oscillator pairs) stand side by side.
    std::vector<size_t> cuts;
    // In a row, the children that contain page switches without being one split the row. If fewer
    // than two do, groups of twelve or more controls split it instead.
    if (horizontal) {
        for (size_t i = 0; i < n.children.size(); ++i)
            if (holdsSwitch(n.children[i]) && n.children[i].kind != NodeKind::Switch) cuts.push_back(i);
        if (cuts.size() < 2) {
            cuts.clear();
            for (size_t i = 0; i < n.children.size(); ++i)
                if ((n.children[i].kind == NodeKind::Column || n.children[i].kind == NodeKind::Row) &&
                    countControls(n.children[i]) >= 12)
                    cuts.push_back(i);
        }
    } else {
        // In a column, the last child that holds O1On or O3On splits it into everything before
        // that child and everything from it on.
        for (size_t i = 0; i < n.children.size(); ++i)
            if (splitOscillators && (holdsControl(n.children[i], "O1On") || holdsControl(n.children[i], "O3On"))) cuts = {0, i};
    }
    if (cuts.size() >= 2) {
        // Parts: children from one cut to the next; children before the first cut join it.
        std::vector<Node> parts(cuts.size());
        // Children before the first cut join the first part. The parts cover the children in
        // order, so moving them back part by part restores the original order, with the placements
        // that flow wrote into them.
        for (size_t p = 0; p < cuts.size(); ++p) {
            parts[p].kind = NodeKind::Column;
            const size_t from = p == 0 ? 0 : cuts[p], to = p + 1 < cuts.size() ? cuts[p + 1] : n.children.size();
            for (size_t i = from; i < to; ++i) parts[p].children.push_back(std::move(n.children[i]));
        }
        const Size s = flowColumns(parts, x, y, maxW, maxH);
        n.children.clear();
        for (Node& part : parts)
            for (Node& c : part.children) n.children.push_back(std::move(c));
        return s;
    }
    return packFlat(n, x, y, maxW, maxH);
}

Size packFlat(Node& n, int32_t x, int32_t y, int32_t maxW, int32_t maxH) {
    std::vector<Node*> items;
    packItems(n, items);
    // Tall displays stand at the left of their group, and the group's lines flow beside them.
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] && items[i]->kind == NodeKind::Element && items[i]->rect.h >= 40) {
            // A tall display moves to the start of its run, after the previous break, and the
            // other items keep their order: A, B, D with D tall becomes D, A, B.
            size_t start = i;
            while (start > 0 && items[start - 1] != nullptr) --start;
            std::rotate(items.begin() + static_cast<std::ptrdiff_t>(start), items.begin() + static_cast<std::ptrdiff_t>(i),
                        items.begin() + static_cast<std::ptrdiff_t>(i) + 1);
        }
    // Within a run between breaks, the tall cells (knobs, vertical bars) come first and the one-line
    // cells (menus, bars, switches) after them, so lines of each kind stay compact.
    auto tall = [](const Node* c) {
        return c && c->kind == NodeKind::Control && (controlKindOf((*registry)[c->index]) == ControlKind::Knob ||
                                                     controlKindOf((*registry)[c->index]) == ControlKind::VBar);
    };
    // A run ends at a break, a page switch or a tall display. It is reordered only when it holds
    // at least four horizontal bars, and the reordering is stable so each kind keeps its order.
    for (size_t i = 0; i < items.size();) {
        size_t j = i;
        while (j < items.size() && items[j] != nullptr && items[j]->kind != NodeKind::Switch &&
               !(items[j]->kind == NodeKind::Element && items[j]->rect.h >= 40))
            ++j;
        int32_t bars = 0;
        for (size_t k = i; k < j; ++k)
            if (items[k]->kind == NodeKind::Control && controlKindOf((*registry)[items[k]->index]) == ControlKind::HBar) ++bars;
        if (bars >= 4)
            std::stable_partition(items.begin() + static_cast<std::ptrdiff_t>(i), items.begin() + static_cast<std::ptrdiff_t>(j), tall);
        // j is the boundary item, which stays in place.
        i = j + 1;
    }
    // Dense groups use gaps of 3 across and 1 down; others use kGapX and kGapY.
    const int32_t gapX = dense ? 3 : kGapX, gapY = dense ? 1 : kGapY;
    int32_t cx = x, cy = y, line = 0, w = 0;
    int32_t left = x, floatBottom = y;  // lines start at left while beside a tall display
    // newLine does nothing on an empty line at the left margin, so several breaks in a row add no
    // blank lines. Once the cursor passes the bottom of a display, lines start at x again.
    auto newLine = [&]() {
        if (cx == left && line == 0) return;
        cy += line + gapY;
        line = 0;
        if (cy >= floatBottom) left = x;
        cx = left;
    };
    for (Node* c : items) {
        if (c == nullptr) {
            newLine();
            continue;
        }
        // A tall display at the start of a line is placed there, and the lines after it flow to
        // its right until its bottom. A display that comes while the cursor is still beside an
        // earlier one first drops below that one.
        if (c->kind == NodeKind::Element && c->rect.h >= 40 && cx == left) {
            if (left != x) {  // below the previous display
                cy = std::max(cy, floatBottom);
                left = x;
                cx = x;
            }
            const Size s = flow(*c, cx, cy, maxW, maxH);
            left = cx + s.w + gapX;
            floatBottom = cy + s.h;
            cx = left;
            w = std::max(w, s.w);
            continue;
        }
        // A switch flows as an ordinary cell only if none of its pages has more than three
        // controls or holds a switch. Otherwise it takes a full-width line of its own below any
        // display, with the height that remains.
        bool small = c->kind == NodeKind::Switch;
        for (const Node& page : c->children)
            if (countControls(page) > 3 || holdsSwitch(page)) small = false;
        if (c->kind == NodeKind::Switch && !small) {
            newLine();
            cy = std::max(cy, floatBottom);
            left = x;
            cx = x;
            const Size s = flow(*c, x, cy, maxW, y + maxH - cy);
            w = std::max(w, s.w);
            cy += s.h + gapY;
            continue;
        }
        // A cell is flowed at the cursor first. If it overflows and is not first on its line, it
        // moves to a new line and is flowed again, since flow writes positions into the node. A
        // first cell that is too wide stays and overflows.
        Size s = flow(*c, cx, cy, x + maxW - cx, maxH);
        if (cx != left && cx + s.w > x + maxW) {
            newLine();
            s = flow(*c, cx, cy, x + maxW - cx, maxH);
        }
        cx += s.w + gapX;
        line = std::max(line, s.h);
        w = std::max(w, cx - gapX - x);
    }
    // The height reaches whichever is lower, the last line or the bottom of a display beside it.
    return Size{w, std::max(cy + line, floatBottom) - y};
}

Size flow(Node& n, int32_t x, int32_t y, int32_t maxW, int32_t maxH) {
    switch (n.kind) {
        case NodeKind::Control: {
            sizeControl(n);
            const ParameterRecord& r = (*registry)[n.index];
            n.placed = true;
            const FontFace& font = n.title ? *tools.titleFont : *tools.labelFont;
            const auto prefix = instancePrefixes.find(n.index);
            // The prefix applies only to a labelled control. lw measures the prefix in the title
            // font because drawControlArt draws it in that font.
            n.prefix = prefix != instancePrefixes.end() && !n.label.empty() ? prefix->second + " " : std::string();
            const int32_t lh = n.label.empty() ? 0 : font.lineHeight();
            const int32_t lw = n.label.empty() ? 0 : font.textWidth(n.label) + tools.titleFont->textWidth(n.prefix);
            const bool knobLike = n.control == ControlKind::Knob || n.control == ControlKind::Toggle ||
                                  n.control == ControlKind::VBar;
            const int32_t pad = dense ? 0 : n.control == ControlKind::Knob ? 1 : 2;  // knobs draw one pixel up and left
            if ((n.control == ControlKind::HBar || (n.control == ControlKind::Menu && r.stepArrows)) && !n.label.empty() && !dense) {
                // A bar or a menu: its label at its left, on one line (an instance name above it).
                n.stacked = !n.prefix.empty();
                // With a prefix the label block is two lines, prefix over label, as wide as the
                // wider of the two. The control stands 3 pixels to its right, and both are centred
                // on the taller of control and text.
                const int32_t lines = n.stacked ? 2 : 1;
                const int32_t width = n.stacked ? std::max(tools.titleFont->textWidth(n.prefix), font.textWidth(n.label)) : lw;
                const int32_t h = std::max(n.controlRect.h + 2 * pad, lines * lh);
                n.rect = Rect{x, y, width + 3 + n.controlRect.w + 2 * pad, h};
                n.labelRect = Rect{x, y + (h - lines * lh) / 2, width, lines * lh};
                n.controlRect.x = x + width + 3 + pad;
                n.controlRect.y = y + (h - n.controlRect.h) / 2;
                return Size{n.rect.w, n.rect.h};
            }
            if (n.control == ControlKind::Toggle && !n.label.empty() && n.alone) {  // a check box: its label at its right
                const int32_t h = std::max(n.controlRect.h + 2 * pad, lh);
                n.rect = Rect{x, y, n.controlRect.w + 2 * pad + 3 + lw, h};
                n.controlRect.x = x + pad;
                n.controlRect.y = y + (h - n.controlRect.h) / 2;
                n.labelRect = Rect{x + n.controlRect.w + 2 * pad + 3, y + (h - lh) / 2, lw, lh};
                return Size{n.rect.w, n.rect.h};
            }
            // Otherwise the label stands above the control. Knobs, toggles and vertical bars are
            // centred under it; other controls start at the left. Example: a 19-pixel knob (pad 1)
            // under a 30-pixel label gets w = 30 and controlRect.x = x + 4 + 1.
            const int32_t cw = n.controlRect.w + 2 * pad;
            const int32_t w = std::max(cw, lw);
            n.rect = Rect{x, y, w, lh + n.controlRect.h + 2 * pad};
            n.labelRect = Rect{knobLike ? x + (w - lw) / 2 : x, y, lw, lh};
            n.controlRect.x = (knobLike ? x + (w - cw) / 2 : x) + pad;
            n.controlRect.y = y + lh + pad;
            return Size{n.rect.w, n.rect.h};
        }
        case NodeKind::Element:
            n.rect.x = x;
            n.rect.y = y;
            // The reported size is two pixels larger in each direction than the element, the
            // extent of the one-pixel frame drawInto draws around it.
            return Size{n.rect.w + 2, n.rect.h + 2};
        case NodeKind::Text:
            n.rect = Rect{x, y, 0, 0};
            return Size{};
        // Every child is flowed from the same origin. The switch takes the largest width and
        // height among them, and every page gets that shared rectangle.
        case NodeKind::Switch: {
            Size most;
            for (Node& c : n.children) {
                Size s = flow(c, x, y, maxW, maxH);
                most.w = std::max(most.w, s.w);
                most.h = std::max(most.h, s.h);
            }
            for (Node& c : n.children)
                if (c.isPage) c.rect = Rect{x, y, most.w, most.h};
            n.rect = Rect{x, y, most.w, most.h};
            return most;
        }
        case NodeKind::Root:
        case NodeKind::Row:
        case NodeKind::Column: {
            // Pages get a margin inside their own background.
            const int32_t m = n.isPage ? 2 : 0;
            // The matrix reserves 12 rows above its cells for the column titles that makePage
            // draws there.
            const int32_t title = n.name == "matrix" ? 12 : 0;
            // dense holds only during this group's flowChildren call; each nested group's flow
            // sets it from its own name and clears it on return.
            dense = n.name == "matrix";
            // Only rows look for side-by-side parts; root and columns pass horizontal = false.
            Size s = flowChildren(n, x + m, y + m + title, maxW - 2 * m, maxH - 2 * m - title, n.kind == NodeKind::Row);
            dense = false;
            n.rect = Rect{x, y, s.w + 2 * m, s.h + 2 * m + title};
            return Size{n.rect.w, n.rect.h};
        }
    }
    return Size{};
}

// Places a page switch into a fixed rectangle: every page gets the whole rectangle.
void placeSwitch(Node& sw, Rect area) {
    // flow lays out the pages' contents from the area's corner. Each page and the switch then take
    // the whole area, whatever size flow reported.
    flow(sw, area.x, area.y, area.w, area.h);
    for (Node& c : sw.children)
        if (c.isPage) c.rect = area;
    sw.rect = area;
}

// ---- drawing ------------------------------------------------------------------------------------

struct Layer {
    // A picture for the document and its rectangle, both in document coordinates.
    std::string name;
    Rect rect;
    PixelImage image;
};

// A marker layer: the rectangle is filled with a colour of alpha 1, so it is nearly invisible and
// mainly records a position and size.
PixelImage placement(const Rect& r, Rgba c = rgb(255, 0, 255, 1)) {
    PixelImage image(r.w, r.h);
    fillRect(image, 0, 0, r.w, r.h, c);
    return image;
}

// Colour for instance prefixes and titles; makePage and main set it before each drawInto.
Rgba currentAccent = kAccentPlay;

void drawControlArt(PixelImage& canvas, const Node& n, int32_t ox, int32_t oy) {
    const ParameterRecord& r = (*registry)[n.index];
    if (!n.label.empty()) {
        // Stacked labels put the prefix on the first line and the label one label-font line below.
        // Otherwise the label follows the prefix on the same line, moved right by the prefix's
        // width.
        const int32_t px = n.stacked ? 0 : tools.titleFont->textWidth(n.prefix);
        const int32_t py = n.stacked ? tools.labelFont->lineHeight() : 0;
        if (!n.prefix.empty()) tools.titleFont->draw(canvas, n.labelRect.x - ox, n.labelRect.y - oy, n.prefix, currentAccent);
        // A title replaces the plain label and is drawn in the accent with the title font, at the
        // label's corner.
        if (n.title) tools.titleFont->draw(canvas, n.labelRect.x - ox, n.labelRect.y - oy, n.label, currentAccent);
        else tools.labelFont->draw(canvas, n.labelRect.x - ox + px, n.labelRect.y - oy + py, n.label, kLabel);
    }
    const Rect c{n.controlRect.x - ox, n.controlRect.y - oy, n.controlRect.w, n.controlRect.h};
    switch (n.control) {
        case ControlKind::Toggle:
            // A toggle gets a dark outline, a grey face and a lighter inset.
            fillRoundRect(canvas, c.x - 1.0f, c.y - 1.0f, c.w + 2.0f, c.h + 2.0f, 2.5f, rgb(12, 12, 14));
            fillRoundRect(canvas, c.x + 0.0f, c.y + 0.0f, c.w + 0.0f, c.h + 0.0f, 2.0f, rgb(150, 156, 166));
            fillRoundRect(canvas, c.x + 2.0f, c.y + 2.0f, c.w - 4.0f, c.h - 4.0f, 1.0f, rgb(200, 204, 210));
            break;
        // Knobs get no art on the page; their pictures come from the knob strips.
        case ControlKind::Knob:
            break;
        case ControlKind::HBar:
        case ControlKind::VBar:
            fillRect(canvas, c.x - 1, c.y - 1, c.w + 2, c.h + 2, rgb(70, 74, 82));
            fillRect(canvas, c.x, c.y, c.w, c.h, kFieldDark);
            break;
        case ControlKind::Menu:
        case ControlKind::Permutation: {
            // choiceFlag selects the light field and its frame colour.
            const Rgba field = r.choiceFlag ? kFieldLight : kFieldDark;
            fillRect(canvas, c.x - 1, c.y - 1, c.w + 2, c.h + 2, r.choiceFlag ? rgb(120, 124, 130) : rgb(70, 74, 82));
            fillRect(canvas, c.x, c.y, c.w, c.h, field);
            // Menus with step arrows give their right 17 pixels to two triangles, pointing left
            // and right, behind a one-pixel divider. Menus 17 pixels wide or less get no arrows.
            if (n.control == ControlKind::Menu && r.stepArrows && c.w > 17) {
                const Rgba arrow = r.choiceFlag ? rgb(60, 62, 66) : rgb(150, 154, 160);
                const float my = c.y + c.h / 2.0f;
                const float x0 = static_cast<float>(c.right() - 17);
                fillRect(canvas, c.right() - 18, c.y, 1, c.h, r.choiceFlag ? rgb(160, 164, 170) : rgb(50, 52, 58));
                fillTriangle(canvas, x0 + 2, my, x0 + 7, my - 3, x0 + 7, my + 3, arrow);
                fillTriangle(canvas, x0 + 15, my, x0 + 10, my - 3, x0 + 10, my + 3, arrow);
            }
            break;
        }
        case ControlKind::Tab:
            break;
    }
}

// Paints a node's subtree into the canvas of its container, stopping at nested pages.
void drawInto(PixelImage& canvas, const Node& n, int32_t ox, int32_t oy, bool self) {
    // ox, oy is the canvas origin in document coordinates, and each nested page is left to its own
    // canvas.
    if (!self && n.isPage) return;
    if (n.kind == NodeKind::Control) {
        // Tab selectors draw nothing here, because their tab strips are separate layers.
        if (n.control != ControlKind::Tab) drawControlArt(canvas, n, ox, oy);
        return;
    }
    if (n.kind == NodeKind::Element && !n.name.empty() && n.rect.w > 0) {
        fillRect(canvas, n.rect.x - ox - 1, n.rect.y - oy - 1, n.rect.w + 2, n.rect.h + 2, rgb(70, 74, 82));
        fillRect(canvas, n.rect.x - ox, n.rect.y - oy, n.rect.w, n.rect.h, rgb(10, 11, 13));
    }
    for (const Node& c : n.children) drawInto(canvas, c, ox, oy, false);
}

void collectLayers(const Node& n, std::vector<Layer>& layers, const PixelImage& parentCanvas, int32_t pox, int32_t poy,
                   const std::set<std::string>& unique, Rgba accent);

// A page: the parent's picture under it, a panel, and its own controls' art.
void makePage(const Node& page, std::vector<Layer>& layers, const PixelImage& parentCanvas, int32_t pox, int32_t poy,
              const std::set<std::string>& unique, Rgba accent, bool panel) {
    const Rect r = page.rect;
    // The page starts as the parent's picture under its rectangle, so its layer looks the same
    // when shown on its own. Without a panel it keeps that picture.
    PixelImage canvas = crop(parentCanvas, r.x - pox, r.y - poy, r.w, r.h);
    if (panel) {
        fillRect(canvas, 0, 0, r.w, r.h, kWindow);
        fillRoundRect(canvas, 0.5f, 0.5f, r.w - 1.0f, r.h - 1.0f, 4.0f, mix(kPanelLine, accent, 0.35f));
        fillRoundRect(canvas, 1.5f, 1.5f, r.w - 3.0f, r.h - 3.0f, 3.5f, kPanel);
    }
    currentAccent = accent;
    drawInto(canvas, page, r.x, r.y, true);
    if (page.name == "matrix") {
        // Column titles over the first row of cells.
        std::vector<const Node*> cells;
        directControls(page, cells, true);
        static const char* const kTitles[] = {"SOURCE", "AMOUNT 1", "DEST 1", "AMOUNT 2", "DEST 2", "AMT SCALE", "SCALE SRC"};
        // The first seven controls of the matrix, in tree order, each get a column title at their
        // x, in the strip flow reserved.
        for (size_t i = 0; i < cells.size() && i < 7; ++i)
            tools.titleFont->draw(canvas, cells[i]->controlRect.x - r.x, 3, kTitles[i], accent);
    }
    // Nested pages crop from this canvas, with this page's art already on it, and push their
    // layers before this page's own.
    for (const Node& c : page.children) collectLayers(c, layers, canvas, r.x, r.y, unique, accent);
    // Only layout names that occur exactly once get a page layer.
    if (unique.count(page.name)) layers.push_back(Layer{page.name, r, canvas});
}

void collectLayers(const Node& n, std::vector<Layer>& layers, const PixelImage& canvas, int32_t ox, int32_t oy,
                   const std::set<std::string>& unique, Rgba accent) {
    // Walks down to the nearest pages, which get no panel of their own.
    if (n.kind == NodeKind::Control) return;
    if (n.isPage) {
        makePage(n, layers, canvas, ox, oy, unique, accent, false);
        return;
    }
    for (const Node& c : n.children) collectLayers(c, layers, canvas, ox, oy, unique, accent);
}

void collectControls(const Node& n, std::vector<const Node*>& out) {
    if (n.kind == NodeKind::Control) out.push_back(&n);
    for (const Node& c : n.children) collectControls(c, out);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: skin <output.psd> [artifact folder]\n");
        // Exit status 2 means a usage error.
        return 2;
    }
    try {
        auto engine = std::make_unique<SynthEngine>();
        registry = engine->registry;
        if (FT_Init_FreeType(&tools.library) != 0) throw std::runtime_error("FreeType");
        tools.labelFont = std::make_unique<FontFace>(tools.library, kFontFolder + "DejaVuSansCondensed.ttf", 8);
        tools.titleFont = std::make_unique<FontFace>(tools.library, kFontFolder + "DejaVuSansCondensed-Bold.ttf", 9);
        tools.smallStripFont = std::make_unique<FontFace>(tools.library, kFontFolder + "DejaVuSansCondensed.ttf", 8);
        tools.mediumStripFont = std::make_unique<FontFace>(tools.library, kFontFolder + "DejaVuSansCondensed.ttf", 9);
        tools.bigStripFont = std::make_unique<FontFace>(tools.library, kFontFolder + "DejaVuSans-Bold.ttf", 13);
        // The medium strip must exist before the glyph set and mediumHeight, which menu sizing
        // during flow reads.
        const PixelImage smallStrip = makeFontStrip(*tools.smallStripFont, rgb(255, 255, 255), true);
        const PixelImage mediumStrip = makeFontStrip(*tools.mediumStripFont, rgb(255, 255, 255), true);
        const PixelImage bigStrip = makeFontStrip(*tools.bigStripFont, rgb(0, 0, 0), false);
        tools.mediumGlyphs = std::make_unique<GlyphSet>(mediumStrip);
        tools.mediumHeight = mediumStrip.height;

        // Order matters: makeLabels fills labels and instancePrefixes, and markAlone sets alone,
        // and flow reads all three.
        Node root = buildTree();
        makeLabels(root);
        markAlone(root);
        // A name counted once across the layout is unique, and only unique names become page,
        // element or switch layers.
        std::map<std::string, int> uses;
        for (const LayoutEntry& e : registry->layout)
            if (!e.name.empty()) ++uses[e.name];
        std::set<std::string> unique;
        for (const auto& u : uses)
            if (u.second == 1) unique.insert(u.first);

        // Fixed regions of the window.
        const Rect oscArea{8, 54, 466, 458};
        // The oscillator area ends at row 512, and the stage area starts at 529, which leaves rows
        // from 514 for its tab strip.
        const Rect modArea{510, 54, 503, 362};
        const Rect playArea{510, 421, 503, 91};
        const Rect stageArea{8, 529, 1005, 183};
        // whatEg is placed last, so if the flow of lfoOrEnv already positioned it, this placement
        // replaces that one.
        placeSwitch(requireNode(root, "oscOrMat"), oscArea);
        placeSwitch(requireNode(root, "lfoOrEnv"), modArea);
        placeSwitch(requireNode(root, "stagesOrFx"), stageArea);
        // The envelope page: its tab row on top, the two envelope pages below.
        placeSwitch(requireNode(root, "whatEg"), Rect{modArea.x, modArea.y + 20, modArea.w, modArea.h - 20});

        // Everything else of the right column flows in the play area as one row.
        Node* lfoOrEnv = &requireNode(root, "lfoOrEnv");
        // The parent column of lfoOrEnv holds EGTAB, lfoOrEnv and the play controls.
        Node* rightColumn = nullptr;
        // Finds the node whose children include lfoOrEnv, comparing by address.
        std::function<Node*(Node&)> parentOf = [&](Node& n) -> Node* {
            for (Node& c : n.children) {
                if (&c == lfoOrEnv) return &n;
                if (Node* p = parentOf(c)) return p;
            }
            return nullptr;
        };
        rightColumn = parentOf(root);
        if (rightColumn == nullptr) throw std::runtime_error("the page switch lfoOrEnv has no parent");
        {
            // The siblings other than lfoOrEnv and the tab selectors are copied into a temporary
            // row, flowed inside the play area below its title, and copied back. Both loops use
            // the same test, so k stays in step with the copies.
            Node row;
            row.kind = NodeKind::Row;
            for (Node& c : rightColumn->children)
                if (&c != lfoOrEnv && !(c.kind == NodeKind::Control && (*registry)[c.index].isTabSelector)) row.children.push_back(c);
            flow(row, playArea.x + 6, playArea.y + 16, playArea.w - 12, playArea.h - 20);
            size_t k = 0;
            for (Node& c : rightColumn->children)
                if (&c != lfoOrEnv && !(c.kind == NodeKind::Control && (*registry)[c.index].isTabSelector)) c = row.children[k++];
        }

        // Tab selectors and their tab strips.
        std::vector<Layer> layers;
        struct TabPlace {
            const char* id;
            int32_t x, y, w;
            Rgba accent;
        };
        const TabPlace tabs[] = {{"MATTAB", oscArea.x, oscArea.y - 16, 84, kAccentOsc},
                                 {"EGTAB", modArea.x, modArea.y - 16, 72, kAccentMod},
                                 {"EGNUM", modArea.x + 4, modArea.y + 4, 72, kAccentMod},
                                 {"STAGES", stageArea.x, stageArea.y - 15, 84, kAccentStages}};
        for (const TabPlace& t : tabs) {
            const int32_t index = registry->indexOf(t.id);
            if (index < 0) throw std::runtime_error(std::string("no tab selector ") + t.id);
            const ParameterRecord& r = (*registry)[index];
            const int32_t count = static_cast<int32_t>(r.getItemCount());
            const int32_t lo = nearestInt(r.centre - r.halfRange);
            for (int32_t i = 0; i < count; ++i) {
                // Tabs stand w + 2 apart, and each layer is 28 rows, both looks, named by selector
                // id and value, such as MATTAB0 and MATTAB1.
                Rect rr{t.x + i * (t.w + 2), t.y, t.w, 14};
                layers.push_back(Layer{t.id + std::to_string(lo + i), Rect{rr.x, rr.y, rr.w, 28},
                                       makeTab(t.w, 14, r.getItemText(static_cast<uint32_t>(i)), t.accent)});
            }
            // The selector itself gets a marker over the whole strip; two tabs of 84 give 2 × 86 -
            // 2 = 170 columns.
            Rect all{t.x, t.y, count * (t.w + 2) - 2, 14};
            layers.push_back(Layer{t.id, all, placement(all)});
        }

        // Background.
        PixelImage bg(kWidth, kHeight);
        fillRect(bg, 0, 0, kWidth, kHeight, kWindow);
        fillRect(bg, 0, 0, kWidth, 34, rgb(24, 25, 29));
        fillRect(bg, 0, 34, kWidth, 1, mix(kPanelLine, kAccentPresets, 0.4f));
        // Play panel.
        fillRoundRect(bg, playArea.x + 0.5f, playArea.y + 0.5f, playArea.w - 1.0f, playArea.h - 1.0f, 4.0f, mix(kPanelLine, kAccentPlay, 0.35f));
        fillRoundRect(bg, playArea.x + 1.5f, playArea.y + 1.5f, playArea.w - 3.0f, playArea.h - 3.0f, 3.5f, kPanel);
        tools.titleFont->draw(bg, playArea.x + 6, playArea.y + 3, "KEYBOARD  -  VOICES  -  ARPEGGIATOR", kAccentPlay);

        // Header: named elements and the two master controls, placed by hand.
        struct Fixed {
            const char* name;
            Rect rect;
        };
        const Fixed header[] = {
            {"VERSION", {8, 12, 120, 10}},         {"VOICE_DISP", {196, 8, 95, 7}},
            {"VU_DISP", {196, 20, 95, 7}},          {"BIGSLIDER_DESC", {300, 5, 243, 13}},
            {"BIGSLIDER_VALUE", {300, 19, 124, 13}}, {"BANK_LOAD", {556, 9, 202, 15}},
            {"CAT_LOAD", {762, 9, 100, 15}},        {"PROGRAM_PREV", {867, 10, 13, 13}},
            {"PROGRAM_NEXT", {883, 10, 13, 13}},    {"PROGRAM_LOAD", {600, 9, 1, 1}},
            {"PROGRAM_SAVE", {972, 8, 38, 17}},     {"BIG SLIDER", {482, 54, 22, 458}},
        };
        std::map<std::string, Rect> fixed;
        for (const Fixed& f : header) fixed[f.name] = f.rect;
        // These assignments replace the array's rectangles for every header name except BIG
        // SLIDER, which keeps its array rectangle.
        fixed["VERSION"] = Rect{6, 12, 110, 10};
        fixed["VOICE_DISP"] = Rect{264, 8, 95, 7};
        fixed["VU_DISP"] = Rect{264, 20, 95, 7};
        fixed["BIGSLIDER_DESC"] = Rect{366, 4, 243, 13};
        fixed["BIGSLIDER_VALUE"] = Rect{366, 19, 124, 13};
        fixed["BANK_LOAD"] = Rect{618, 2, 202, 15};
        fixed["CAT_LOAD"] = Rect{824, 2, 100, 15};
        fixed["PROGRAM_LOAD"] = Rect{618, 18, 172, 15};
        fixed["PROGRAM_PREV"] = Rect{794, 19, 13, 13};
        fixed["PROGRAM_NEXT"] = Rect{810, 19, 13, 13};
        fixed["PROGRAM_SAVE"] = Rect{830, 17, 38, 17};
        // The map iterates in name order. Every header name gets a marker layer, and all but
        // VERSION also get a frame and field on bg: accent frames for the three buttons and a
        // darker field for the big slider.
        for (const auto& f : fixed) {
            const Rect& r = f.second;
            if (f.first != "VERSION") {
                const bool button = f.first == "PROGRAM_SAVE" || f.first == "PROGRAM_PREV" || f.first == "PROGRAM_NEXT";
                const bool slider = f.first == "BIG SLIDER";
                fillRect(bg, r.x - 1, r.y - 1, r.w + 2, r.h + 2, button ? mix(kPanelLine, kAccentPresets, 0.5f) : rgb(70, 74, 82));
                fillRect(bg, r.x, r.y, r.w, r.h, button ? rgb(58, 60, 66) : slider ? rgb(18, 19, 22) : kFieldDark);
            }
            layers.push_back(Layer{f.first, r, placement(r)});
        }
        // SAVE is centred in the 38-pixel button at x 830, and the triangles point left and right
        // inside PROGRAM_PREV (794 to 806) and PROGRAM_NEXT (810 to 822).
        tools.labelFont->draw(bg, 830 + (38 - tools.labelFont->textWidth("SAVE")) / 2, 20, "SAVE", kAccentPresets);
        fillTriangle(bg, 797, 25.5f, 804, 21, 804, 30, kAccentPresets);
        fillTriangle(bg, 820, 25.5f, 813, 21, 813, 30, kAccentPresets);
        tools.labelFont->draw(bg, 234, 5, "Voices", kLabel);
        tools.labelFont->draw(bg, 234, 17, "Level", kLabel);
        tools.titleFont->draw(bg, 932, 4, "KUTREM", kAccentPresets);
        tools.titleFont->draw(bg, 932, 16, "TAVRO", kAccentPresets);
        {
            // The two master controls are flowed by hand into the header. An id that indexOf does
            // not find matches no node, since control indexes start at 0.
            const int32_t clip = registry->indexOf("MHpClp"), vol = registry->indexOf("MasterV");
            std::vector<const Node*> all;
            collectControls(root, all);
            for (const Node* n : all) {
                // collectControls yields const pointers, but they point into root, which main owns
                // as non-const.
                Node& m = const_cast<Node&>(*n);
                if (m.index == clip) flow(m, 112, 2, 60, 32);
                if (m.index == vol) flow(m, 168, 2, 50, 32);
            }
        }
        // Section panels behind the page areas on bg (visible when a page is detached).
        for (const Rect& a : {oscArea, modArea, stageArea}) {
            // These panels lie on bg under the pages, so they show wherever no page layer covers
            // them.
            fillRoundRect(bg, a.x + 0.5f, a.y + 0.5f, a.w - 1.0f, a.h - 1.0f, 4.0f, kPanelLine);
            fillRoundRect(bg, a.x + 1.5f, a.y + 1.5f, a.w - 3.0f, a.h - 3.0f, 3.5f, kPanel);
        }
        // Root-level control art (header and play area).
        currentAccent = kAccentPlay;
        // Draws root-level controls only, because drawInto stops at every page.
        drawInto(bg, root, 0, 0, true);

        // Pages, with an accent per section.
        const std::pair<const char*, Rgba> sections[] = {
            {"osc12", kAccentOsc}, {"osc34", kAccentOsc}, {"matrix", kAccentMatrix}, {"egtab", kAccentMod},
            {"lfo", kAccentMod},   {"seq", kAccentMod},   {"cc", kAccentMod},         {"stages", kAccentStages},
            {"fx", kAccentFx},     {"arpPeriodTab", kAccentPlay}, {"arpTempoTab", kAccentPlay}};
        for (const auto& s : sections) {
            Node* page = &requireNode(root, s.first);
            // The two arpeggiator tab pages get no panel, since they sit on the play panel already
            // drawn on bg.
            const bool top = std::string(s.first) != "arpPeriodTab" && std::string(s.first) != "arpTempoTab";
            makePage(*page, layers, bg, 0, 0, unique, s.second, top);
        }

        // Matrix column titles.
        // Control layers.
        std::vector<const Node*> controls;
        collectControls(root, controls);
        int unplaced = 0;
        for (const Node* n : controls) {
            if ((*registry)[n->index].isTabSelector) continue;
            if (!n->placed) {
                std::fprintf(stderr, "skin: %s not placed\n", n->name.c_str());
                ++unplaced;
            }
            // Every control except tab selectors gets a marker at its control rectangle, whether
            // or not it was placed.
            layers.push_back(Layer{n->name, n->controlRect, placement(n->controlRect)});
        }
        // Placed elements of the pages.
        std::function<void(const Node&)> elements = [&](const Node& n) {
            // Unique named elements that are not among the hand-placed header names get markers.
            // So do switches that are not pages themselves, at the rectangle their pages share.
            if (n.kind == NodeKind::Element && !n.name.empty() && unique.count(n.name) && !fixed.count(n.name) && n.rect.w > 0)
                layers.push_back(Layer{n.name, n.rect, placement(n.rect)});
            // Page switches: the rectangle their pages share.
            if (n.kind == NodeKind::Switch && unique.count(n.name) && !n.isPage && n.rect.w > 0 && n.rect.h > 0)
                layers.push_back(Layer{n.name, n.rect, placement(n.rect)});
            for (const Node& c : n.children) elements(c);
        };
        elements(root);

        // Checks: every name the editor looks up is present once.
        std::map<std::string, const Layer*> byName;
        // A name used by two layers stops the tool.
        for (const Layer& l : layers)
            if (!byName.emplace(l.name, &l).second) throw std::runtime_error("duplicate layer " + l.name);
        int missing = 0;
        for (const std::string& name : skinLookupNames(*registry))
            if (name != "bg" && name.find("Font") == std::string::npos && name.rfind("knob", 0) != 0 && !byName.count(name)) {
                std::fprintf(stderr, "skin: no layer %s\n", name.c_str());
                ++missing;
            }
        // These names are only noted; they add nothing to the exit status.
        for (const std::string& name : unique)
            if (!byName.count(name)) std::fprintf(stderr, "skin: note: layout name %s has no layer (it flows)\n", name.c_str());
        // Check: controls inside the window and not overlapping within one container.
        int problems = unplaced;
        for (const Node* n : controls) {
            // Each control rectangle outside the window counts as a problem.
            if (!n->controlRect.inside(Rect{0, 0, kWidth, kHeight})) ++problems;
        }

        // Checks: inside its page, and no two things of one page overlap.
        int reported = 0;
        // For a page, collects each direct control's box and label box, the rectangles of nested
        // pages and the unique named elements below it. It then checks that each stays inside the
        // area and that no two overlap, and checks nested pages the same way inside their own
        // rectangles.
        std::function<void(const Node&, const Rect&)> checkPage = [&](const Node& page, const Rect& area) {
            std::vector<const Node*> direct;
            directControls(page, direct, true);
            std::vector<std::pair<std::string, Rect>> boxes;
            for (const Node* c : direct) {
                if ((*registry)[c->index].isTabSelector) continue;
                Rect box = c->controlRect;
                // A knob's box grows one pixel up and left, where its art reaches.
                if (c->control == ControlKind::Knob) box = Rect{box.x - 1, box.y - 1, box.w + 1, box.h + 1};
                boxes.emplace_back(c->name, box);
                if (!c->label.empty()) boxes.emplace_back(c->name + " label", c->labelRect);
            }
            std::function<void(const Node&)> nested = [&](const Node& n) {
                for (const Node& c : n.children) {
                    if (c.isPage) {
                        boxes.emplace_back(c.name + " page", c.rect);
                        checkPage(c, c.rect);
                    } else {
                        if (c.kind == NodeKind::Element && !c.name.empty() && c.rect.w > 0 && unique.count(c.name))
                            boxes.emplace_back(c.name, c.rect);
                        nested(c);
                    }
                }
            };
            nested(page);
            std::set<std::string> pageBoxes;
            for (size_t i = 0; i < boxes.size(); ++i) {
                if (!boxes[i].second.inside(area)) {
                    // The increment always yields a positive count, so printing depends on
                    // reported. problems counts everything, but at most 399 lines are printed.
                    if (++problems && ++reported < 400)
                        std::fprintf(stderr, "skin: %s leaves page %s by %d, %d\n", boxes[i].first.c_str(), page.name.c_str(),
                                     boxes[i].second.right() - area.right(), boxes[i].second.bottom() - area.bottom());
                }
                // Two pages sharing one corner, the pages of one switch, may overlap each other.
                for (size_t j = i + 1; j < boxes.size(); ++j)
                    if (boxes[i].second.overlaps(boxes[j].second) &&
                        !(boxes[i].first.find(" page") != std::string::npos && boxes[j].first.find(" page") != std::string::npos &&
                          boxes[i].second.x == boxes[j].second.x && boxes[i].second.y == boxes[j].second.y)) {
                        if (++problems && ++reported < 400)
                            std::fprintf(stderr, "skin: %s overlaps %s\n", boxes[i].first.c_str(), boxes[j].first.c_str());
                    }
            }
        };
        checkPage(root, Rect{0, 0, kWidth, kHeight});

        // Write the document: fonts and strips first (top-most), then controls, pages, bg last.
        PsdWriter writer(kWidth, kHeight);
        // Layers are added top-most first. The font strips lie below the 715-row window, the knob
        // strips follow, then the grouped layers, and bg goes last at the bottom.
        writer.addLayer("mediumFont", 0, 720, mediumStrip);
        writer.addLayer("smallFont", 0, 740, smallStrip);
        writer.addLayer("bigFont", 0, 760, bigStrip);
        for (int k = 0; k < 4; ++k) writer.addLayer(kSkinKnobLayers[k], 40 * k, 800, makeKnobStrip(kSkinKnobWidths[k]));
        // Quoted groups: the equalizer's controls, the learn buttons and the envelope displays.
        std::vector<const Layer*> eq, learn, adsr, rest;
        // Eq layers lose "Eq", CC Learn layers lose that 9-character prefix, and names like
        // "EG1AdsrDisplay" (14 characters, display name at position 3) go to a group named by the
        // character after EG. Everything else goes into Global.
        for (const Layer& l : layers) {
            if (l.name.rfind("Eq", 0) == 0 && l.name.size() > 2) eq.push_back(&l);
            else if (l.name.rfind("CC Learn ", 0) == 0) learn.push_back(&l);
            else if (l.name.size() > 13 && l.name.rfind("EG", 0) == 0 && l.name.find("AdsrDisplay") == 3) adsr.push_back(&l);
            else rest.push_back(&l);
        }
        writer.openGroup("\"Eq\"");
        // EqHSA is written as "HSA copy 2".
        for (const Layer* l : eq) writer.addLayer(l->name.substr(2) + (l->name == "EqHSA" ? " copy 2" : ""), l->rect.x, l->rect.y, l->image);
        writer.closeGroup();
        writer.openGroup("\"CC Learn \"");
        for (const Layer* l : learn) writer.addLayer(l->name.substr(9), l->rect.x, l->rect.y, l->image);
        writer.closeGroup();
        writer.openGroup("\"EG\"");
        for (const Layer* l : adsr) {
            // Each envelope display gets its own nested group, so the layer inside keeps the plain
            // name AdsrDisplay.
            writer.openGroup("\"" + l->name.substr(2, 1) + "\"");
            writer.addLayer("AdsrDisplay", l->rect.x, l->rect.y, l->image);
            writer.closeGroup();
        }
        writer.closeGroup();
        writer.openGroup("Global");
        for (const Layer* l : rest) writer.addLayer(l->name, l->rect.x, l->rect.y, l->image);
        writer.closeGroup();
        writer.addLayer("bg", 0, 0, bg);
        PixelImage merged(kWidth, kHeight);
        // The merged picture is bg itself, and write checks that its size matches the document.
        merged.pixels = bg.pixels;
        const std::vector<uint8_t> bytes = writer.write(merged);
        FILE* out = std::fopen(argv[1], "wb");
        // If fopen fails, the chain stops at !out and throws without writing.
        if (!out || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() || std::fclose(out) != 0)
            throw std::runtime_error(std::string("cannot write ") + argv[1]);
        std::fprintf(stderr, "skin: %zu layers, %zu bytes, %d missing, %d problems\n", writer.layerCount(), bytes.size(),
                     missing, problems);

        if (argc > 2) {
            const std::string folder = argv[2];
            // Every page composited over bg: first page of each switch last, so it shows on top.
            std::map<std::string, const Layer*> layerOf;
            std::vector<const Layer*> pages;
            for (const Layer& l : layers) {
                layerOf[l.name] = &l;
                if (unique.count(l.name) && findNode(root, l.name) && findNode(root, l.name)->isPage) pages.push_back(&l);
            }
            // Shows, for every switch, the page chosen by pick (an index into its pages), with a preview of the
            // knobs and menu values the editor draws.
            PixelImage knobPreview[4] = {makeKnobStrip(12), makeKnobStrip(19), makeKnobStrip(25), makeKnobStrip(31)};
            // For the direct controls of a container, paints what the editor draws at run time.
            // Knobs get the frame for their default value from a strip sized to the control, menus
            // get their default text, and horizontal bars are filled up to the default.
            auto preview = [&](PixelImage& image, const Node& container) {
                std::vector<const Node*> direct;
                directControls(container, direct, true);
                for (const Node* c : direct) {
                    const ParameterRecord& r = (*registry)[c->index];
                    const Rect& q = c->controlRect;
                    if (r.isTabSelector) continue;
                    if (c->control == ControlKind::Knob) {
                        // Widths under 15, 23 and 29 pick the 12, 19 and 25 strips; anything wider
                        // picks the 31 strip.
                        const int k = q.w < 15 ? 0 : q.w < 23 ? 1 : q.w < 29 ? 2 : 3;
                        const int32_t w = knobPreview[k].width;
                        // A default of 0.5 gives frame 31.
                        const int32_t f = static_cast<int32_t>(r.getDefaultNormalized() * 62);
                        composite(image, crop(knobPreview[k], 0, f * w, w, w), q.x - 1, q.y - 1);
                    } else if (c->control == ControlKind::Menu) {
                        PixelImage face(q.w, q.h);
                        const int32_t lo = nearestInt(r.centre - r.halfRange);
                        // The default plain value minus the range's lowest integer gives the item
                        // index, held at 0 or above.
                        const int32_t d = nearestInt(r.getDefaultPlain()) - lo;
                        tools.mediumGlyphs->drawText(face, 1, 1, menuText(r, std::max(d, 0)), r.choiceFlag != 0);
                        composite(image, face, q.x, q.y);
                    } else if (c->control == ControlKind::HBar) {
                        fillRect(image, q.x + 1, q.y, std::max(1, static_cast<int32_t>((q.w - 2) * r.getDefaultNormalized())), q.h - 1, rgb(127, 127, 127));
                    }
                }
            };
            // pickLast 0 shows the first page of each switch, 1 the last, and 2 the page with the
            // most controls. Mode 3 shows the first oscillator and stage pages and the second
            // modulation page, and the page with the most controls everywhere else.
            auto showAll = [&](int pickLast, const std::string& file) {
                PixelImage all = bg;
                PixelImage tabs(kWidth, kHeight);
                preview(all, root);
                std::function<void(const Node&)> visit;
                std::function<void(const Node&)> showSwitch = [&](const Node& c) {
                    std::vector<const Node*> options;
                    for (const Node& p : c.children)
                        if (p.isPage) options.push_back(&p);
                    if (options.empty()) return;
                    const Node* shown = options[pickLast ? options.size() - 1 : 0];
                    if (pickLast == 3 && (c.name == "oscOrMat" || c.name == "lfoOrEnv" || c.name == "stagesOrFx")) {
                        shown = options[c.name == "lfoOrEnv" ? 1 : 0];
                    } else if (pickLast >= 2) {  // the page with the most controls
                        size_t best = 0;
                        for (const Node* o : options) {
                            std::vector<const Node*> cs;
                            collectControls(*o, cs);
                            if (cs.size() > best) {
                                best = cs.size();
                                shown = o;
                            }
                        }
                    }
                    // Page layers exist only for unique names; other shown pages still get their
                    // preview.
                    if (layerOf.count(shown->name)) {
                        const Layer* l = layerOf[shown->name];
                        composite(all, l->image, l->rect.x, l->rect.y);
                    }
                    preview(all, *shown);
                    // A page that is itself a switch is resolved in turn.
                    if (shown->kind == NodeKind::Switch) showSwitch(*shown);
                    else visit(*shown);
                };
                visit = [&](const Node& n) {
                    for (const Node& c : n.children) {
                        if (c.kind == NodeKind::Switch) showSwitch(c);
                        else if (!c.isPage) visit(c);
                    }
                };
                // The tab selectors, the first tab selected.
                for (const char* id : {"MATTAB", "EGTAB", "EGNUM", "STAGES"}) {
                    // EGNUM tabs show only in mode 0. Tab 0 takes its lower, selected look, and
                    // the others their upper look.
                    if (pickLast != 0 && std::string(id) == "EGNUM") continue;
                    for (int i = 0; i < 4; ++i) {
                        const std::string name = id + std::to_string(i);
                        if (!layerOf.count(name)) continue;
                        const Layer* l = layerOf[name];
                        const int32_t half = l->image.height / 2;
                        composite(tabs, crop(l->image, 0, i == 0 ? half : 0, l->image.width, half), l->rect.x, l->rect.y);
                    }
                }
                visit(root);
                // The tabs are gathered on their own image and composited last, so they stay above
                // every page.
                composite(all, tabs, 0, 0);
                writePngFile(all, folder + "/" + file);
            };
            showAll(0, "skin_first_pages.png");
            showAll(1, "skin_last_pages.png");
            showAll(2, "skin_fullest_pages.png");
            showAll(3, "skin_oscillators_lfos_stages.png");
            for (const Layer* l : pages) writePngFile(l->image, folder + "/page_" + l->name + ".png");
            writePngFile(bg, folder + "/bg.png");
            PixelImage strips(400, 80);
            fillRect(strips, 0, 0, 400, 80, kPanel);
            composite(strips, smallStrip, 2, 2);
            composite(strips, mediumStrip, 2, 12);
            fillRect(strips, 0, 30, 400, 50, kFieldLight);
            // The big strip uses dark ink, so it is shown on a light field, cut to its first 396
            // columns.
            composite(strips, crop(bigStrip, 0, 0, 396, bigStrip.height), 2, 34);
            writePngFile(strips, folder + "/font_strips.png");
        }
        // The faces are released before the library, because each FontFace destructor calls
        // FT_Done_Face on a face of that library.
        tools.labelFont.reset();
        tools.titleFont.reset();
        tools.smallStripFont.reset();
        tools.mediumStripFont.reset();
        tools.bigStripFont.reset();
        FT_Done_FreeType(tools.library);
        // Exit status is 1 if any looked-up name is missing, any control is unplaced or any
        // problem was counted.
        return missing + unplaced == 0 && problems == 0 ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "skin: %s\n", e.what());
        return 1;
    }
}
