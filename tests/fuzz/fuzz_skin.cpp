// Feeds arbitrary bytes to the skin reader and the layer-name walk, and checks their promises: no
// crash, every record's pixels match its size, and the lookup works on whatever was read.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "skin/glyph_set.h"
#include "skin/psd_reader.h"
#include "skin/skin_layers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    PsdDocument document;
    const int32_t code = parsePsd(document, data, size);
    if (code < 0 || code > 2) std::abort();
    for (const PsdLayerRecord& layer : document.layers) {
        if (layer.image.width < 0 || layer.image.height < 0) std::abort();
        if (layer.image.pixels.size() != static_cast<size_t>(layer.image.width) * static_cast<size_t>(layer.image.height))
            std::abort();
    }
    nameSkinLayers(document);
    if (const PsdLayerRecord* font = findLayer(document.layers, "mediumFont")) {
        const GlyphSet set(font->image);
        PixelImage target(16, 8);
        set.drawText(target, -3, 2, "Kutrem Tavro 1/8", true);
        if (set.textWidth("Kutrem") < 0) std::abort();
    }
    return 0;
}
