/*
 * Turns the layer names of a parsed skin document into flat names by walking the records from last
 * to first. A record with no size and a name opens a group: its quoted name, if any, is appended
 * to a running prefix, and the prefix length is pushed on a fixed stack; an end marker pops back
 * to that length. Every other record gets the current prefix put in front of its name.
 */
#include "skin/skin_layers.h"

#include <cstddef>

#include "skin/embedded_skin.h"

namespace {

constexpr size_t kMaxGroupDepth = 256;
constexpr size_t kPrefixRoom = 1024;

bool isEndMarker(const std::string& name) { return name == "</Layer set>" || name == "</Layer group>"; }

}  // namespace

void nameSkinLayers(PsdDocument& document) {
    std::string prefix;
    prefix.reserve(kPrefixRoom);
    size_t stack[kMaxGroupDepth];
    size_t depth = 0;
    for (size_t i = document.layers.size(); i-- > 0;) {
        PsdLayerRecord& record = document.layers[i];
        // The cut applies to group names too, before they are used as prefixes.
        const size_t cut = record.name.find(" copy");
        if (cut != std::string::npos) record.name.resize(cut);
        // Any nonzero dimension or an empty name makes the record a layer, never a group.
        if (record.image.width != 0 || record.image.height != 0 || record.name.empty()) {
            record.name.insert(0, prefix);
            continue;
        }
        if (isEndMarker(record.name)) {
            // An unmatched end marker stops the walk, and the records before it keep their names.
            if (depth == 0) return;
            prefix.resize(stack[--depth]);
            continue;
        }
        // The depth is checked before the push: a 256th open group ends the walk.
        if (depth + 1 >= kMaxGroupDepth) return;
        stack[depth++] = prefix.size();
        const std::string& name = record.name;
        // An unquoted group pushes but adds nothing, so its end marker still pops correctly;
        // example: group "\"osc\"" then "wave copy 2" gives "oscwave", with no separator.
        if (name.size() >= 2 && name.front() == '"' && name.back() == '"')
            prefix.append(name, 1, name.size() - 2);
    }
}

void loadSkinLayers(PsdDocument& document) {
    parsePsd(document, embeddedSkinData(), embeddedSkinSize());
    nameSkinLayers(document);
}

const PsdLayerRecord* findLayer(const std::vector<PsdLayerRecord>& layers, const std::string& name) {
    for (const PsdLayerRecord& record : layers)
        if (record.name == name) return &record;
    return nullptr;
}
