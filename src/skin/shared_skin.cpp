/*
 * Decodes the process's layered skin document once and lets editors share it. DecodedSkin parses
 * the document, turns the layers that only containers show into runs while they are read, cuts out
 * the fonts and knob strips, and indexes the layers by flat name. acquireSharedSkin hands out the
 * one live DecodedSkin through a weak pointer under a static mutex. A SkinComposer locks the skin
 * for one editor's view build. The first composer records the backgrounds and each control's
 * snapshot as runs and publishes them in finish; later composers with the same layout signature
 * replay them into scratch images without touching layer pixels.
 */
#include "skin/shared_skin.h"

#include <algorithm>
#include <atomic>
#include <unordered_set>
#include <utility>

#include "gui/kit_bitmap.h"
#include "params/parameter_registry.h"
#include "skin/embedded_skin.h"
#include "skin/psd_reader.h"
#include "skin/skin_layers.h"
#include "skin/skin_names.h"

namespace {

// How far around its rectangle a control may read its background when it takes it (film-strip knobs and
// sliders reach one pixel above and left of theirs).
constexpr int32_t kSnapshotMargin = 2;
// The root container's layer: it heads the background list and counts once in a composer's name
// uses.
constexpr const char* kRootLayerName = "bg";

// Counts decode calls across every DecodedSkin; relaxed order is enough because it is only read
// back as a tally by decodeCount.
std::atomic<int32_t> decodes{0};

// FNV-1a, 64 bits.
class Digest {
public:
    // Each byte is XORed into the value and the product then wraps modulo 2^64.
    void add(const void* data, size_t size) {
        const auto* bytes = static_cast<const uint8_t*>(data);
        for (size_t i = 0; i < size; ++i) value = (value ^ bytes[i]) * 1099511628211ull;
    }
    // Integers and floats are hashed by their bytes in memory, so 0.0f and -0.0f give different
    // digests.
    void add(int32_t v) { add(&v, sizeof v); }
    void add(float v) { add(&v, sizeof v); }
    // The length goes in before the bytes, so "ab" then "c" digests differently from "a" then
    // "bc".
    void add(const std::string& text) {
        add(static_cast<int32_t>(text.size()));
        add(text.data(), text.size());
    }
    uint64_t value = 14695981039346656037ull;
};

// A bitmap of the editor's own that shows a published background; null when it has no pixels.
CBitmap* showRuns(CFrame* frame, const std::shared_ptr<const RunImage>& runs) {
    // Null for empty runs, so a container with nothing to show gets no background bitmap.
    return runs->isEmpty() ? nullptr : new RunBitmap(frame, runs);
}

}  // namespace

// The pixels move into a shared const vector, and the image is reset so its width and height no
// longer describe pixels it does not have.
SharedPixels SharedPixels::take(PixelImage& image) {
    SharedPixels shared;
    shared.width = image.width;
    shared.height = image.height;
    shared.pixels = std::make_shared<const std::vector<uint32_t>>(std::move(image.pixels));
    image = PixelImage();
    return shared;
}

CBitmap* SharedPixels::makeBitmap(CFrame* frame) const {
    // Null for a missing or empty vector; otherwise the bitmap is given the shared pointer, so
    // several bitmaps can show one knob strip.
    if (!pixels || pixels->empty()) return nullptr;
    return new CBitmap(frame, pixels, width, height);
}

// ---- the decoded document ----

DecodedSkin::DecodedSkin(const ParameterRegistry* registry) {
    // With a null registry every layer keeps its pixels.
    decode(embeddedSkinData(), embeddedSkinSize(), registry);
}

DecodedSkin::DecodedSkin(const uint8_t* data, size_t size, const ParameterRegistry* registry) {
    decode(data, size, registry);
}

void DecodedSkin::decode(const uint8_t* data, size_t size, const ParameterRegistry* registry) {
    // Counted before parsing, so a malformed document still counts as a decode.
    decodes.fetch_add(1, std::memory_order_relaxed);
    PsdDocument document;
    std::vector<RunImage> coded;  // by record: the container backgrounds' pixels as runs
    // With a registry, two callbacks steer parsePsd: the choice says which layers get pixels, and
    // the sink may take a layer's pixels the moment they are read.
    if (registry) {
        const std::vector<std::string> shown = skinPixelLayerNames(*registry);
        const std::unordered_set<std::string> wanted(shown.begin(), shown.end());
        // Named before the pixels are read, so that the choice goes by the flat names.
        const PsdPixelChoice choice = [&wanted](PsdDocument& named, std::vector<bool>& withPixels) {
            // Naming runs inside the callback because wanted holds flat names; a layer gets pixels
            // only if its flat name is in wanted.
            nameSkinLayers(named);
            for (size_t i = 0; i < named.layers.size(); ++i) withPixels[i] = wanted.count(named.layers[i].name) > 0;
        };
        // A layer that only a container shows becomes runs as soon as it is read; one that a control also
        // copies (a tab strip) stays pixels.
        const std::vector<std::string> containers = skinBackgroundLayerNames(*registry);
        // Fonts, knob strips and tabs are removed, so every layer that is later cut or copied as
        // pixels is never turned into runs.
        std::unordered_set<std::string> backgrounds(containers.begin(), containers.end());
        for (const char* font : kSkinFontLayers) backgrounds.erase(font);
        for (const char* strip : kSkinKnobLayers) backgrounds.erase(strip);
        for (const std::string& tab : skinTabNames(*registry)) backgrounds.erase(tab);
        PsdPixelSink sink;
        // Returning true tells the parser the sink took the layer; coded grows to the layer count
        // on the first take, and later resizes to the same size keep the earlier entries.
        sink.take = [&backgrounds, &coded](PsdDocument& named, size_t i) {
            PsdLayerRecord& record = named.layers[i];
            if (backgrounds.count(record.name) == 0) return false;
            coded.resize(named.layers.size());
            coded[i] = RunImage(record.image);
            return true;
        };
        parsePsd(document, data, size, &choice, &sink);
        // The memory the layers were read in is where the composition paints the largest background.
        auto image = std::make_unique<PixelImage>();
        // The parser's spare buffer becomes the first scratch image.
        image->pixels = std::move(sink.spare);
        scratch.push_back(std::move(image));
    } else {
        // Without a registry all pixels are read, and the layers are named after parsing.
        parsePsd(document, data, size);
        nameSkinLayers(document);
    }
    layers.reserve(document.layers.size());
    for (size_t i = 0; i < document.layers.size(); ++i) {
        PsdLayerRecord& record = document.layers[i];
        Layer layer;
        layer.name = std::move(record.name);
        layer.left = record.left;
        layer.top = record.top;
        layer.width = record.image.width;
        layer.height = record.image.height;
        // Only layers the sink took have runs; such a layer keeps hasImage true, so makeBackground
        // and keepImage still treat it as having pixels.
        if (i < coded.size() && !coded[i].isEmpty()) {
            layer.runs = std::move(coded[i]);
        } else {
            // Pixels count only when their number equals width times height, with negative sizes
            // taken as 0: a 10x4 layer needs exactly 40 words, and a 0x0 layer with no pixels
            // counts as having an image.
            layer.hasImage = record.image.pixels.size() == static_cast<size_t>(std::max(layer.width, 0)) *
                                                               static_cast<size_t>(std::max(layer.height, 0));
            if (layer.hasImage) layer.image = std::move(record.image);
        }
        layers.push_back(std::move(layer));
    }
    // The names and images were moved out, so the records are only shells now.
    document.clearLayers();
    index.reserve(layers.size());
    for (size_t i = 0; i < layers.size(); ++i) index.emplace(layers[i].name, i);  // the first one stays

    // The fonts and strips are cut once; their layers' pixels are not needed any more.
    for (int32_t i = 0; i < kFonts; ++i) {
        if (Layer* layer = layerNamed(kSkinFontLayers[i])) {
            // The glyphs are cut from the layer's image, which is empty when the pixel count did
            // not match; then the layer's image and runs are dropped.
            fonts[i] = std::make_unique<GlyphSet>(layer->image);
            releaseImage(*layer);
        }
    }
    for (int32_t i = 0; i < kKnobStrips; ++i) {
        if (Layer* layer = layerNamed(kSkinKnobLayers[i]); layer && layer->hasImage) {
            // Only a strip whose pixel count matched is taken; hasImage is cleared so that find
            // and compositions see no pixels for it.
            knobs[i] = SharedPixels::take(layer->image);
            layer->hasImage = false;
        }
    }
}

// The pointer into layers stays valid because nothing in this file adds to layers after decode.
DecodedSkin::Layer* DecodedSkin::layerNamed(const std::string& name) {
    const auto found = index.find(name);
    return found == index.end() ? nullptr : &layers[found->second];
}

// Both forms are reset so that their memory goes; the kept flag is left as it is.
void DecodedSkin::releaseImage(Layer& layer) {
    layer.image = PixelImage();
    layer.runs = RunImage();
    layer.hasImage = false;
}

bool DecodedSkin::find(const std::string& name, SkinLayer& layer) const {
    const auto found = index.find(name);
    if (found == index.end()) return false;
    const Layer& record = layers[found->second];
    layer.left = record.left;
    layer.top = record.top;
    layer.width = record.width;
    layer.height = record.height;
    layer.image = record.hasImage && record.runs.isEmpty() ? &record.image : nullptr;
    // The key is the layer's position in layers, which makeBackground uses to reach the record
    // directly instead of looking its name up again.
    layer.key = static_cast<int32_t>(found->second);
    return true;
}

const PixelImage* DecodedSkin::keepImage(const std::string& name, int32_t& left, int32_t& top) {
    Layer* layer = layerNamed(name);
    if (!layer || !layer->hasImage) return nullptr;
    // A layer held as runs is decoded back to pixels once, and its runs dropped, so later calls
    // return the same image.
    if (!layer->runs.isEmpty()) {
        layer->image = layer->runs.decode();
        layer->runs = RunImage();
    }
    // A kept layer survives the release in finish, so later editors' controls can copy it too.
    layer->kept = true;
    left = layer->left;
    top = layer->top;
    return &layer->image;
}

const GlyphSet* DecodedSkin::font(int32_t which) const {
    // Out-of-range indices and missing fonts give null.
    return which >= 0 && which < kFonts ? fonts[which].get() : nullptr;
}

const SharedPixels& DecodedSkin::knobStrip(int32_t which) const {
    // An out-of-range index gets a static empty strip, so the returned reference is always valid.
    static const SharedPixels none;
    return which >= 0 && which < kKnobStrips ? knobs[which] : none;
}

int32_t DecodedSkin::decodeCount() { return decodes.load(std::memory_order_relaxed); }

// The weak pointer lets the skin go when the last holder drops it; the next call then decodes
// again and decodeCount rises. The mutex makes concurrent first calls share one decode.
std::shared_ptr<DecodedSkin> acquireSharedSkin(const ParameterRegistry& registry) {
    static std::mutex lock;
    static std::weak_ptr<DecodedSkin> current;
    std::lock_guard<std::mutex> guard(lock);
    std::shared_ptr<DecodedSkin> skin = current.lock();
    if (!skin) {
        skin = std::make_shared<DecodedSkin>(&registry);
        current = skin;
    }
    return skin;
}

// Fonts, knob strips, tabs, then backgrounds; a name may appear twice, which the set in decode
// absorbs.
std::vector<std::string> skinPixelLayerNames(const ParameterRegistry& registry) {
    std::vector<std::string> names;
    for (const char* font : kSkinFontLayers) names.emplace_back(font);
    for (const char* strip : kSkinKnobLayers) names.emplace_back(strip);
    for (std::string& tab : skinTabNames(registry)) names.push_back(std::move(tab));
    for (std::string& background : skinBackgroundLayerNames(registry)) names.push_back(std::move(background));
    return names;
}

std::vector<std::string> skinBackgroundLayerNames(const ParameterRegistry& registry) {
    // Example: PageSwitch "pages", Row "p1", Element "x", EndGroup, Row "p2", EndGroup, EndGroup
    // gives bg, p1 and p2; "pages" sits under the root and "x" sits under a Row, so neither is
    // listed.
    std::vector<std::string> names{kRootLayerName};
    // Every group, element or text right under a page switch owns a container with its layer as background.
    std::vector<int32_t> open{Row};
    for (const LayoutEntry& entry : registry.layout) {
        if (entry.kind == EndGroup) {
            if (open.size() > 1) open.pop_back();
            continue;
        }
        // Any named entry, of whatever kind, counts when its innermost open group is a page
        // switch.
        if (open.back() == PageSwitch && !entry.name.empty()) names.push_back(entry.name);
        if (entry.kind == Row || entry.kind == Column || entry.kind == PageSwitch) open.push_back(entry.kind);
    }
    return names;
}

uint64_t skinLayoutSignature(const ParameterRegistry& registry) {
    Digest digest;
    // Any change to a record's count, sizes, curve, range, flags or item count, or to a layout
    // entry, changes the digest, and a composer then refuses to replay.
    digest.add(registry.size());
    for (int32_t i = 0; i < registry.size(); ++i) {
        const ParameterRecord& record = registry[i];
        digest.add(record.getId());
        digest.add(record.width);
        digest.add(record.height);
        digest.add(static_cast<int32_t>(record.curve));
        digest.add(record.centre);
        digest.add(record.halfRange);
        digest.add(static_cast<int32_t>(record.isTabSelector));
        digest.add(static_cast<int32_t>(record.isPermutation));
        digest.add(static_cast<int32_t>(record.getItemCount()));
    }
    for (const LayoutEntry& entry : registry.layout) {
        digest.add(entry.paramIndex);
        digest.add(entry.kind);
        digest.add(entry.name);
        digest.add(entry.text);
        digest.add(entry.width);
        digest.add(entry.height);
    }
    return digest.value;
}

// ---- composition ----

SkinComposer::SkinComposer(DecodedSkin& skin, const ParameterRegistry& registry)
    : skin(skin), hold(skin.lock), signature(skinLayoutSignature(registry)) {
    // The lock is already held here; a spoiled skin leaves the mode Unusable.
    if (skin.spoiled) return;
    if (skin.composed) {
        // A skin composed for another signature also stays Unusable.
        if (skin.signature == signature) mode = Mode::Replay;
        return;
    }
    mode = Mode::Record;
    // Counts how many nodes name each layer: the root once, plus each named layout entry; control
    // ids are not counted.
    ++nameUses[kRootLayerName];
    for (const LayoutEntry& entry : registry.layout)
        if (!entry.name.empty()) ++nameUses[entry.name];
}

SkinComposer::~SkinComposer() {
    // Only a recording that took layer pixels and was never finished spoils the skin; one that
    // took nothing lets a later composer record again.
    if (mode == Mode::Record && !finished && tookPixels) skin.spoiled = true;
}

std::unique_ptr<PixelImage> SkinComposer::makeBackground(int32_t node, const SkinLayer& layer) {
    switch (mode) {
        case Mode::Record: {
            // A key outside layers, including the -1 of a layer from elsewhere, gives no
            // background.
            if (layer.key < 0 || static_cast<size_t>(layer.key) >= skin.layers.size()) return nullptr;
            DecodedSkin::Layer& source = skin.layers[static_cast<size_t>(layer.key)];
            if (!source.hasImage) return nullptr;
            // A layer that only this node uses gives its pixels over; one that several use is copied.
            const bool shared = nameUses[source.name] > 1;
            std::unique_ptr<PixelImage> background;
            if (!source.runs.isEmpty()) {
                // Runs are decoded into a scratch image, reusing memory an earlier composition or
                // the parser filled.
                background = takeScratch();
                source.runs.decode(*background);
            } else if (shared) {
                background = std::make_unique<PixelImage>(source.image);
            } else {
                background = std::make_unique<PixelImage>(std::move(source.image));
            }
            // An unshared layer is released even when it came from runs, since its runs were just
            // decoded; tookPixels tells the destructor that the skin changed.
            if (!shared) {
                skin.releaseImage(source);
                tookPixels = true;
            }
            return background;
        }
        case Mode::Replay: {
            const auto found = skin.backgrounds.find(node);
            if (found == skin.backgrounds.end()) return nullptr;
            // The scratch image gets the size of the published background, so the bounds check in
            // beforeTakeBackground passes for snapshots recorded on this node.
            std::unique_ptr<PixelImage> background = takeScratch();
            // Only the snapshots' pixels are ever read: the rest is left as it is.
            background->width = found->second->getWidth();
            background->height = found->second->getHeight();
            background->pixels.resize(static_cast<size_t>(background->width) * static_cast<size_t>(background->height));
            return background;
        }
        case Mode::Unusable:
            break;
    }
    return nullptr;
}

std::unique_ptr<PixelImage> SkinComposer::takeScratch() {
    // Last in, first out; a new empty image when none is left.
    if (skin.scratch.empty()) return std::make_unique<PixelImage>();
    std::unique_ptr<PixelImage> image = std::move(skin.scratch.back());
    skin.scratch.pop_back();
    return image;
}

CBitmap* SkinComposer::backgroundBitmap(int32_t node, CFrame* frame, std::unique_ptr<PixelImage> background) {
    switch (mode) {
        case Mode::Record: {
            if (!background) return nullptr;
            // The composed image is encoded to runs and goes back to scratch for the next
            // container; the runs are published under the node, replacing any earlier entry for
            // that node.
            auto runs = std::make_shared<const RunImage>(*background);
            skin.scratch.push_back(std::move(background));
            return showRuns(frame, skin.backgrounds[node] = std::move(runs));
        }
        case Mode::Replay: {
            // In replay the scratch image only fed the controls, so it is returned and the
            // container shows the published runs.
            if (background) skin.scratch.push_back(std::move(background));
            const auto found = skin.backgrounds.find(node);
            return found == skin.backgrounds.end() ? nullptr : showRuns(frame, found->second);
        }
        case Mode::Unusable:
            break;
    }
    return nullptr;
}

void SkinComposer::beforeTakeBackground(int32_t tag, const CRect& rect, PixelImage* background) {
    // An empty or missing background gives neither a snapshot nor a replay.
    if (!background || background->width <= 0 || background->height <= 0) return;
    if (mode == Mode::Record) {
        // Example: rect (1,1)-(13,13) on a 100x50 background clips to (0,0)-(15,15), a 15x15
        // snapshot at (0,0).
        const int32_t left = std::max(rect.left - kSnapshotMargin, 0);
        const int32_t top = std::max(rect.top - kSnapshotMargin, 0);
        const int32_t right = std::min(rect.right + kSnapshotMargin, background->width);
        const int32_t bottom = std::min(rect.bottom + kSnapshotMargin, background->height);
        DecodedSkin::Snapshot snapshot;
        snapshot.left = left;
        snapshot.top = top;
        // A rectangle wholly outside the background still stores an empty snapshot under its tag;
        // replay then leaves the background as it is.
        if (right > left && bottom > top)
            snapshot.pixels = RunImage(*background, left, top, right - left, bottom - top);
        // A second control with the same tag replaces the first one's snapshot.
        skin.snapshots[tag] = std::move(snapshot);
        return;
    }
    if (mode != Mode::Replay) return;
    const auto found = skin.snapshots.find(tag);
    if (found == skin.snapshots.end()) return;
    const DecodedSkin::Snapshot& snapshot = found->second;
    const RunImage& saved = snapshot.pixels;
    if (saved.isEmpty()) return;
    // The background has the size it had when the snapshot was taken (same node, same layout).
    if (snapshot.left + saved.getWidth() > background->width || snapshot.top + saved.getHeight() > background->height)
        return;
    // Each saved row is decoded straight into the background row at the snapshot's offset,
    // restoring exactly the pixels that control saw when recording.
    for (int32_t y = 0; y < saved.getHeight(); ++y) {
        const size_t row = static_cast<size_t>(snapshot.top + y) * static_cast<size_t>(background->width);
        saved.decodeRow(y, 0, saved.getWidth(), &background->pixels[row + static_cast<size_t>(snapshot.left)]);
    }
}

void SkinComposer::finish() {
    // Set in every mode so that the destructor never spoils the skin after finish.
    finished = true;
    if (mode != Mode::Record) return;
    skin.composed = true;
    skin.signature = signature;
    // What later editors need of the layers now is their rectangles and the images controls copy.
    for (DecodedSkin::Layer& layer : skin.layers)
        if (!layer.kept) skin.releaseImage(layer);
    // So are the images the backgrounds were composed in (about 4.5 MB).
    skin.scratch.clear();
}
