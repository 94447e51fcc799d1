/*
 * Binds a plain float parameter to a host interface: values map to and from 0..1 through a Linear,
 * Exponential, Cubic or Stepped curve, text goes into the host's 9-byte buffers, and the value
 * packs into a 32-bit chunk word for stored programs. Every write passes through store, which
 * skips identical bit patterns and otherwise raises the dirty flag. Stepped records with items
 * store a case-insensitive hash of the chosen item's name, so loading finds the item by name
 * rather than position, with alias, first-letter and path-tail fallbacks.
 */
#include "params/parameter_record.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "os/os.h"
#include "params/permutation.h"

namespace {

constexpr float kEps = 1.0f / 8388608.0f;  // 2^-23
constexpr float kCubeRootExponent = 0.33333334f;
constexpr size_t kHostTextChars = 8;

std::array<uint32_t, 256> makeCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1u) ? (0xEDB88320u ^ (c >> 1)) : (c >> 1);
        table[i] = c;
    }
    return table;
}

const std::array<uint32_t, 256> kCrcTable = makeCrcTable();

// Rounds half away from zero, in float.
float roundHalfAway(float v) {
    // 2.5 gives 3, -2.5 gives -3 and 0.4 gives 0.
    const float r = v > 0.0f ? std::trunc(v + 0.5f) : -std::trunc(0.5f - v);
    return r == 0.0f ? 0.0f : r;  // never -0: a stored chunk word stays the same through a load
}

// Copies at most 8 characters and NUL-pads up to and including position 8.
void copyHostText(char* buffer, const char* text) {
    size_t n = std::strlen(text);
    if (n > kHostTextChars) n = kHostTextChars;
    std::memcpy(buffer, text, n);
    // Always writes 9 bytes: "Frequency" becomes "Frequenc" plus a NUL, "Hz" gets seven NULs.
    std::memset(buffer + n, 0, kHostTextChars + 1 - n);
}

float floatFromBits(uint32_t word) {
    float f;
    std::memcpy(&f, &word, sizeof f);
    return f;
}

uint32_t bitsFromFloat(float f) {
    uint32_t word;
    std::memcpy(&word, &f, sizeof word);
    return word;
}

// Index of a rounded Stepped value as an unsigned number (negative values become huge).
uint32_t unsignedIndex(float rounded) {
    // NaN and values outside int32 give UINT32_MAX; -1 gives 4294967295, so a later index < count
    // test rejects every negative value.
    if (!(rounded > -2147483648.0f && rounded < 2147483648.0f)) return UINT32_MAX;
    return static_cast<uint32_t>(static_cast<int32_t>(rounded));
}

}  // namespace

uint32_t hashName(const char* text) {
    // Null and empty text hash to 0 (start value 0, no final inversion); ASCII capitals are folded
    // first, so "Saw" and "saw" hash alike.
    if (text == nullptr) return 0;
    uint32_t crc = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; ++p) {
        unsigned char byte = *p;
        if (byte >= 'A' && byte <= 'Z') byte = static_cast<unsigned char>(byte + 32);
        crc = (crc >> 8) ^ kCrcTable[(crc ^ byte) & 0xFFu];
    }
    return crc;
}

std::vector<std::string> splitItemText(const std::string& text) {
    std::vector<std::string> pieces;
    size_t start = 0;
    for (;;) {
        size_t bar = text.find('|', start);
        // An empty last piece is dropped but inner ones are kept: "a||b|" gives "a", "", "b", and
        // "" gives nothing.
        if (bar == std::string::npos) {
            if (start < text.size()) pieces.push_back(text.substr(start));
            break;
        }
        pieces.push_back(text.substr(start, bar - start));
        start = bar + 1;
    }
    return pieces;
}

ParameterRecord::ParameterRecord(int32_t width_, int32_t height_, const std::string& declaration,
                                 const std::string& unit_, float* target_, int32_t curve_, float centre_,
                                 float halfRange_, uint8_t* dirtyFlag_)
    : width(width_),
      height(height_),
      unit(unit_),
      target(target_),
      curve(curve_),
      centre(centre_),
      halfRange(halfRange_),
      dirtyFlag(dirtyFlag_) {
    // "id|name|alt" fills all three, "id|name" copies name into altName, text without a bar fills
    // all three alike.
    size_t first = declaration.find('|');
    if (first == std::string::npos) {
        id = name = altName = declaration;
    } else {
        id = declaration.substr(0, first);
        size_t second = declaration.find('|', first + 1);
        if (second == std::string::npos) {
            name = declaration.substr(first + 1);
            altName = name;
        } else {
            name = declaration.substr(first + 1, second - first - 1);
            altName = declaration.substr(second + 1);
        }
    }
    // Cut to the host's 8 characters before hashing, so idCrc matches the text getIdText reports.
    if (id.size() > kHostTextChars) id.resize(kHostTextChars);
    idCrc = hashName(id);
    // The initial value is brought into range first, so defaultValue holds the adjusted value.
    setPlain(*target);
    if (dirtyFlag != nullptr) *dirtyFlag = 1;  // a new record raises its flag even when the value stays
    defaultValue = *target;
}

void ParameterRecord::getIdText(char* buffer) const { copyHostText(buffer, id.c_str()); }

void ParameterRecord::getUnitText(char* buffer) const { copyHostText(buffer, unit.c_str()); }

void ParameterRecord::getDisplayText(char* buffer) const {
    // Format into a buffer of our own, then cut: nothing is written past the host's 9 bytes.
    char text[64];
    switch (curve) {
        case Linear:
        case Exponential:
        case Cubic:
            std::snprintf(text, sizeof text, "%.3f", static_cast<double>(*target));
            break;
        case Stepped: {
            float rounded = roundHalfAway(*target);
            // Whole values inside int range print with %d; others use %.0f instead of overflowing
            // the cast.
            if (rounded > -2147483648.0f && rounded < 2147483648.0f)
                std::snprintf(text, sizeof text, "%d", static_cast<int>(rounded));
            else
                std::snprintf(text, sizeof text, "%.0f", static_cast<double>(rounded));
            break;
        }
        default:
            text[0] = 0;
            break;
    }
    copyHostText(buffer, text);
}

void ParameterRecord::writeValueText(std::ostream& out) const {
    if (curve != Stepped) {
        char text[64];
        std::snprintf(text, sizeof text, "%.3f", static_cast<double>(*target));
        out << text;
        return;
    }
    float rounded = roundHalfAway(*target);
    // Prints the item labels, joined without separators, in the order decodePermutation gives for
    // the rounded value; the count is capped to fit order.
    if (isPermutation) {
        uint32_t n = getItemCount();
        if (n > kMaxPermutationItems) n = kMaxPermutationItems;
        uint8_t order[kMaxPermutationItems];
        decodePermutation(order, n, static_cast<int32_t>(unsignedIndex(rounded)));
        for (uint32_t p = 0; p < n; ++p) out << items[order[p]].label;
        return;
    }
    // Negative values become huge indices, so they print as numbers, as do values past the last
    // item.
    uint32_t index = unsignedIndex(rounded);
    if (index < getItemCount())
        out << items[index].label;
    else
        out << static_cast<int64_t>(rounded);
}

std::string ParameterRecord::valueText() const {
    std::ostringstream out;
    writeValueText(out);
    return out.str();
}

float ParameterRecord::toNormalized(float x) const {
    const float m = centre;
    const float h = halfRange;
    float n;
    switch (curve) {
        case Linear:
            n = std::fabs(h) > kEps ? (x - m + h) / (2.0f * h) : m;
            break;
        case Exponential: {
            // Half range counts octaves each side of the centre: m = 440, h = 1, x = 880 gives
            // log2(2) / 2 + 0.5 = 1. Flooring the ratio at 2^-23 keeps the log finite for zero or
            // negative x.
            float r = x / m;
            if (r < kEps) r = kEps;
            float l = std::log(r) / std::log(2.0f);
            if (std::fabs(h) > kEps) l = l / (2.0f * h);
            n = l + 0.5f;
            break;
        }
        case Cubic: {
            // Inverse of toPlain's cube: x = m + h / 8 gives g = 0.125, cube root 0.5, n = 0.75.
            float g = x - m;
            if (std::fabs(h) > kEps) g = g / h;
            n = g > 0.0f ? 0.5f + 0.5f * std::pow(g, kCubeRootExponent)
                         : 0.5f - 0.5f * std::pow(-g, kCubeRootExponent);
            break;
        }
        case Stepped: {
            // Rounds half up here (-2.5 becomes -2), unlike roundHalfAway.
            float s = std::floor(x + 0.5f);
            n = std::fabs(h) > kEps ? (s - m + h) / (2.0f * h) : s;
            break;
        }
        default:
            n = 0.0f;
            break;
    }
    // NaN fails both tests and maps to 0.
    if (n > 0.0f && n < 1.0f) return n;
    return n >= 1.0f ? 1.0f : 0.0f;
}

float ParameterRecord::toPlain(float n) const {
    const float m = centre;
    const float h = halfRange;
    switch (curve) {
        case Linear:
            return m - h + 2.0f * h * n;
        case Exponential:
            return m * std::pow(2.0f, (n - 0.5f) * h * 2.0f);
        case Cubic: {
            float c = 2.0f * n - 1.0f;
            return m + h * (c * c * c);
        }
        case Stepped:
            return roundHalfAway(m - h + 2.0f * h * n);
        default:
            return 0.0f;
    }
}

void ParameterRecord::store(float plain) {
    // A write of the value already held changes nothing and marks nothing: loading the same program again,
    // or a host repeating a value, must not make the sound code rebuild what it has.
    if (bitsFromFloat(*target) == bitsFromFloat(plain)) return;
    *target = plain;
    if (dirtyFlag != nullptr) *dirtyFlag = 1;
}

void ParameterRecord::storePlain(float plain) { store(plain); }

void ParameterRecord::setNormalized(float n) {
    float clamped = n <= 0.0f ? 0.0f : (n < 1.0f ? n : 1.0f);  // NaN fails both tests: the top
    store(toPlain(clamped));
}

float ParameterRecord::plainFor(float plain) const {
    // The mapping round trip clamps into the plain range (and makes Stepped values whole). A continuous
    // value already inside the range is stored as it is: the float round trip could move it by a bit,
    // and a stored patch must load back exactly.
    if (curve == Linear || curve == Exponential || curve == Cubic) {
        const float low = toPlain(0.0f);
        const float high = toPlain(1.0f);
        // Both orderings are tested since a negative half range makes toPlain(0) the upper end.
        // NaN fails both and comes back as toPlain(0).
        if ((plain >= low && plain <= high) || (plain <= low && plain >= high)) return plain;
    }
    return toPlain(toNormalized(plain));
}

void ParameterRecord::setPlain(float plain) { store(plainFor(plain)); }

void ParameterRecord::resetToDefault(bool force) {
    // Values marked keepOnPresetLoad survive unless force is set.
    if (keepOnPresetLoad && !force) return;
    setPlain(defaultValue);
}

ParamItem::ParamItem(const std::string& text)
    : name(text), label(text), nameCrc(hashName(text)), ansiCrc(hashName(osAnsiName(text))) {}

void ParameterRecord::setItems(const std::string& text) {
    const std::vector<std::string> pieces = splitItemText(text);
    // Replaces every item, dropping earlier aliases and labels; itemsChanged stays set until
    // takeItemsChanged reads it.
    items.clear();
    items.reserve(pieces.size());
    for (const std::string& piece : pieces) items.emplace_back(piece);
    itemsChanged = 1;
}

void ParameterRecord::copyItems(const ParameterRecord& other) {
    items = other.items;
    itemsChanged = 1;
}

void ParameterRecord::setItemAliases(const std::string& text) {
    std::vector<std::string> pieces = splitItemText(text);
    // Pieces match items by position; surplus pieces or items are left alone, as in setItemLabels.
    for (size_t i = 0; i < pieces.size() && i < items.size(); ++i) items[i].aliasCrc = hashName(pieces[i]);
}

void ParameterRecord::setItemLabels(const std::string& text) {
    std::vector<std::string> pieces = splitItemText(text);
    for (size_t i = 0; i < pieces.size() && i < items.size(); ++i) items[i].label = pieces[i];
}

const char* ParameterRecord::getItemText(uint32_t index) const {
    if (index >= getItemCount()) return nullptr;
    const ParamItem& item = items[index];
    // An empty label falls back to the name.
    return item.label.empty() ? item.name.c_str() : item.label.c_str();
}

const char* ParameterRecord::getItemName(uint32_t index) const {
    if (index >= getItemCount()) return nullptr;
    return items[index].name.c_str();
}

bool ParameterRecord::takeItemsChanged() {
    bool changed = itemsChanged != 0;
    itemsChanged = 0;
    return changed;
}

uint32_t ParameterRecord::getChunkWord() const {
    switch (curve) {
        case Linear:
        case Exponential:
        case Cubic:
            return bitsFromFloat(*target);
        case Stepped: {
            // Itemless Stepped records and permutations store float bits; a list stores the
            // selected item's name hash, or 0 for a value outside the list.
            if (items.empty() || isPermutation) return bitsFromFloat(*target);
            uint32_t index = unsignedIndex(roundHalfAway(*target));
            return index < getItemCount() ? items[index].nameCrc : 0;
        }
        default:
            return 0;
    }
}

bool ParameterRecord::applyChunkWord(uint32_t word, bool force) {
    float plain = *target;
    // plain starts as the current value, so when chunkWordValue leaves it (kept parameter or
    // unknown curve) store sees equal bits and marks nothing.
    const bool resolved = chunkWordValue(word, force, plain);
    store(plain);
    return resolved;
}

bool ParameterRecord::chunkWordValue(uint32_t word, bool force, float& plain) const {
    if (keepOnPresetLoad && !force) return true;
    if (curve == Linear || curve == Exponential || curve == Cubic) {
        plain = plainFor(floatFromBits(word));
        return true;
    }
    if (curve != Stepped) return true;
    if (items.empty() || isPermutation) {
        plain = plainFor(floatFromBits(word));
        return true;
    }
    const size_t count = items.size();
    // Passes run from exact to loose: an item's own name hash is tried first, so it wins over
    // another item's alias.
    for (size_t i = 0; i < count; ++i) {
        if (items[i].nameCrc == word) {
            plain = plainFor(static_cast<float>(i));
            return true;
        }
    }
    for (size_t i = 0; i < count; ++i) {
        // An ansiCrc of 0 is never matched.
        if (items[i].aliasCrc == word || (items[i].ansiCrc != 0 && items[i].ansiCrc == word)) {
            plain = plainFor(static_cast<float>(i));
            return true;
        }
    }
    // A match on the name's first character alone selects the item but still returns false, as an
    // unmatched word does.
    for (size_t i = 0; i < count; ++i) {
        const char first[2] = {items[i].name.empty() ? '\0' : items[i].name[0], '\0'};
        if (hashName(first) == word) {
            plain = plainFor(static_cast<float>(i));
            return false;
        }
    }
    // Matches the text after a name's last backslash: a word hashed from "Saw" finds an item named
    // "Osc\Saw".
    for (size_t i = 0; i < count; ++i) {
        size_t slash = items[i].name.rfind('\\');
        if (slash != std::string::npos && hashName(items[i].name.c_str() + slash + 1) == word) {
            plain = plainFor(static_cast<float>(i));
            return true;
        }
    }
    // Nothing matched: the default is used and false returned.
    plain = plainFor(defaultValue);
    return false;
}
