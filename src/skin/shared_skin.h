#pragma once
// The decoded skin that every editor of the process shares: the embedded document decoded and named once
// (on the first editor open), its three bitmap fonts, its knob film strips, and the container backgrounds
// as the first editor composed them. Later editors show those backgrounds through bitmaps of their own
// that share them, and make their controls from what each control saw of its background when the
// backgrounds were composed (SkinComposer), so that they draw exactly what the first editor draws.
//
// The container backgrounds are kept as runs of equal pixels (RunImage), from the decode on: their layers
// become runs one by one as the document is read, a composition turns one layer at a time back into
// pixels to paint into, and what it composed becomes runs again. The pixels of all backgrounds together
// (about 22 MB) are never in memory at once.
//
// What an editor changes (its views, captions, control faces, menus) stays its own; what is shared is
// read-only once published.
//
// Thread: acquireSharedSkin from any thread. The layers' pixels and the composition are touched only by a
// SkinComposer, which holds the skin's lock; fonts, knob strips and published backgrounds are read-only
// and read by any editor thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "skin/glyph_set.h"
#include "skin/pixel_image.h"
#include "skin/run_image.h"
#include "skin/skin_tree.h"

class CBitmap;
class CFrame;
class ParameterRegistry;

// Pixels that several bitmaps show at once and nobody changes: width x height words, row by row.
struct SharedPixels {
    std::shared_ptr<const std::vector<uint32_t>> pixels;
    int32_t width = 0;
    int32_t height = 0;

    // Takes the image's pixels over (the image is left empty).
    static SharedPixels take(PixelImage& image);
    // A kit bitmap of its own that shows these pixels (the caller owns it), or null when there are none.
    CBitmap* makeBitmap(CFrame* frame) const;
};

class DecodedSkin : public SkinLayers {
public:
    static constexpr int32_t kFonts = 3;       // small, medium, big
    static constexpr int32_t kKnobStrips = 4;  // "knob0" .. "knob3"

    // Decodes the document embedded in the module: with a registry, only the pixels of the layers that
    // its editors show (backgrounds, tab and knob strips, fonts); the others keep their rectangles.
    explicit DecodedSkin(const ParameterRegistry* registry = nullptr);
    // Decodes size bytes at data; a malformed document keeps whatever layers were read.
    DecodedSkin(const uint8_t* data, size_t size, const ParameterRegistry* registry = nullptr);
    DecodedSkin(const DecodedSkin&) = delete;
    DecodedSkin& operator=(const DecodedSkin&) = delete;

    // The first layer of exactly this name in file order; its pixels only while the skin holds them as
    // pixels (a container background's layer, held as runs, has only its rectangle here).
    // Thread: the holder of a SkinComposer on this skin.
    bool find(const std::string& name, SkinLayer& layer) const override;
    // The pixels of a layer that a control copies (tab strips): the skin keeps them for later editors.
    // Null when there is no such layer or it has no pixels. Thread: the holder of a SkinComposer.
    const PixelImage* keepImage(const std::string& name, int32_t& left, int32_t& top);

    // The font cut from "smallFont", "mediumFont" or "bigFont" (which 0, 1, 2); null when it is missing.
    const GlyphSet* font(int32_t which) const;
    // The film strip "knob0" .. "knob3"; no pixels when the layer is missing.
    const SharedPixels& knobStrip(int32_t which) const;

    // How many documents were decoded in this process (each DecodedSkin decodes one). Thread: any.
    static int32_t decodeCount();

private:
    friend class SkinComposer;

    struct Layer {
        std::string name;
        int32_t left = 0;
        int32_t top = 0;
        int32_t width = 0;
        int32_t height = 0;
        PixelImage image;
        RunImage runs;         // a container background's layer: its pixels as runs, image left empty
        bool hasImage = true;  // false once the pixels were taken or released
        bool kept = false;     // asked for by keepImage: kept after the composition
    };
    // What one control saw of its background, from its rectangle grown by a margin, when it took it.
    struct Snapshot {
        int32_t left = 0;
        int32_t top = 0;
        RunImage pixels;
    };

    void decode(const uint8_t* data, size_t size, const ParameterRegistry* registry);
    Layer* layerNamed(const std::string& name);
    void releaseImage(Layer& layer);

    std::vector<Layer> layers;
    std::unordered_map<std::string, size_t> index;  // name -> first layer of that name
    std::unique_ptr<GlyphSet> fonts[kFonts];
    SharedPixels knobs[kKnobStrips];

    // The composition, under lock.
    std::mutex lock;
    bool composed = false;  // published: backgrounds and snapshots are complete
    bool spoiled = false;   // a composition was broken off after layer pixels were taken
    uint64_t signature = 0; // of the registry layout the composition was made for
    std::unordered_map<int32_t, std::shared_ptr<const RunImage>> backgrounds;  // by node: layout entry, -1 root
    std::unordered_map<int32_t, Snapshot> snapshots;                           // by control tag
    // Images to compose backgrounds in (released once the first composition is done), then the
    // backgrounds handed to later editors' controls.
    std::vector<std::unique_ptr<PixelImage>> scratch;
};

// The process's shared skin: decoded on the first call (for the pixels the registry's editors show),
// kept while anyone holds it. Thread: any.
std::shared_ptr<DecodedSkin> acquireSharedSkin(const ParameterRegistry& registry);

// The names of the layers whose pixels an editor of the registry shows.
std::vector<std::string> skinPixelLayerNames(const ParameterRegistry& registry);
// Those of them that are container backgrounds: the root's and those of the pages of page switches.
std::vector<std::string> skinBackgroundLayerNames(const ParameterRegistry& registry);

// A digest of everything of the registry that the view tree and the controls' backgrounds depend on.
uint64_t skinLayoutSignature(const ParameterRegistry& registry);

// One editor's use of a skin while it builds its views; holds the skin's lock while it lives.
// The first composer of a skin records: the backgrounds are composed from the layers (each layer's runs
// turned back into pixels when its container is made) and published as runs, with a snapshot of each
// control's surroundings taken just before the control takes its background. Every later one replays: containers get bitmaps sharing the published
// backgrounds, and each control takes a scratch background holding exactly what it saw then.
class SkinComposer {
public:
    SkinComposer(DecodedSkin& skin, const ParameterRegistry& registry);
    // A recording that was not finished leaves the skin unusable for later editors.
    ~SkinComposer();
    SkinComposer(const SkinComposer&) = delete;
    SkinComposer& operator=(const SkinComposer&) = delete;

    // False when the skin was composed for another layout (or a composition broke off): the editor then
    // needs a skin of its own.
    bool usable() const { return mode != Mode::Unusable; }
    bool recording() const { return mode == Mode::Record; }

    std::unique_ptr<PixelImage> makeBackground(int32_t node, const SkinLayer& layer);
    CBitmap* backgroundBitmap(int32_t node, CFrame* frame, std::unique_ptr<PixelImage> background);
    // Called just before the control with this tag and rectangle takes the background.
    void beforeTakeBackground(int32_t tag, const CRect& rect, PixelImage* background);
    // The views are made: a recording is published and the layer pixels nobody needs are released.
    void finish();

private:
    enum class Mode { Record, Replay, Unusable };
    // An image from the skin's scratch (its size and pixels are the caller's to set), or a new one.
    std::unique_ptr<PixelImage> takeScratch();

    DecodedSkin& skin;
    std::unique_lock<std::mutex> hold;
    Mode mode = Mode::Unusable;
    uint64_t signature = 0;
    bool tookPixels = false;
    bool finished = false;
    std::unordered_map<std::string, int32_t> nameUses;  // layout names and the root's: how many nodes use each
};
