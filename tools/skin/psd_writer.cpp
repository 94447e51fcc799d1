/*
 * Builds a layered PSD-format file in memory, with every multi-byte number written big-endian
 * through put16 and put32. addLayer splits a packed-ARGB image into four planes and
 * PackBits-compresses them right away. openGroup and closeGroup add marker layers with no pixels
 * and keep a count of groups still open. write requires every group to be closed and a merged
 * image of the document size. It then emits the header, the layer records in the reverse of the
 * order the layers were added, all channel data in that same reversed order, and last the merged
 * RGB image.
 */
#include "psd_writer.h"

#include <stdexcept>

namespace {

// Writes only the low 16 bits of v, high byte first; any higher bits are dropped.
void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

// Example: 0x00010203 gives the bytes 00 01 02 03.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFFu);
}

void putBytes(std::vector<uint8_t>& out, const char* text) {
    for (const char* p = text; *p; ++p) out.push_back(static_cast<uint8_t>(*p));
}

// Compression code 1, the row byte counts, then the rows.
std::vector<uint8_t> packChannel(const std::vector<uint8_t>& plane, int32_t w, int32_t h) {
    // Every row is packed into its own buffer first, because all row byte counts must come before
    // any row data. A packed row longer than 65535 bytes cannot be counted in 16 bits, so it
    // throws.
    std::vector<uint8_t> out;
    put16(out, 1);
    std::vector<std::vector<uint8_t>> rows(static_cast<size_t>(h));
    for (int32_t y = 0; y < h; ++y) {
        packBitsRow(plane.data() + static_cast<size_t>(y) * static_cast<size_t>(w), static_cast<size_t>(w), rows[static_cast<size_t>(y)]);
        if (rows[static_cast<size_t>(y)].size() > 0xFFFFu) throw std::runtime_error("row too long");
        put16(out, static_cast<uint32_t>(rows[static_cast<size_t>(y)].size()));
    }
    for (const auto& row : rows) out.insert(out.end(), row.begin(), row.end());
    return out;
}

}  // namespace

// Example: 5 5 5 5 1 2 gives 253 5 (a run of four), then 1 1 2 (a literal of two). Output is
// appended, so a caller can measure one row as the growth of out.
void packBitsRow(const uint8_t* row, size_t count, std::vector<uint8_t>& out) {
    size_t i = 0;
    while (i < count) {
        size_t run = 1;
        while (i + run < count && run < 128 && row[i + run] == row[i]) ++run;
        // Runs of two stay in a literal packet, since a repeat packet would save nothing on them.
        if (run >= 3) {
            out.push_back(static_cast<uint8_t>(257 - run));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        size_t start = i;
        size_t literal = 0;
        while (i < count && literal < 128) {
            // A literal stops just before three equal bytes, so the next pass encodes them as a
            // run. It also stops at 128 bytes, the most its count byte 127 can describe.
            if (i + 2 < count && row[i] == row[i + 1] && row[i] == row[i + 2]) break;
            ++i;
            ++literal;
        }
        out.push_back(static_cast<uint8_t>(literal - 1));
        out.insert(out.end(), row + start, row + start + literal);
    }
}

void PsdWriter::addLayer(const std::string& name, int32_t left, int32_t top, const PixelImage& image) {
    if (image.width <= 0 || image.height <= 0) throw std::runtime_error("pixel layer without size: " + name);
    Layer layer;
    layer.name = name;
    layer.left = left;
    layer.top = top;
    layer.width = image.width;
    layer.height = image.height;
    // pixels must hold width times height values, because packChannel reads full rows of width
    // bytes.
    const size_t n = image.pixels.size();
    static constexpr int32_t kShift[4] = {24, 16, 8, 0};  // alpha, red, green, blue
    for (int32_t c = 0; c < 4; ++c) {
        std::vector<uint8_t> plane(n);
        // Shift 24 makes channelData[0] the alpha plane, matching the channel id -1 that write
        // gives it.
        for (size_t i = 0; i < n; ++i) plane[i] = static_cast<uint8_t>(image.pixels[i] >> kShift[c]);
        layer.channelData[c] = packChannel(plane, image.width, image.height);
    }
    layers.push_back(std::move(layer));
}

void PsdWriter::openGroup(const std::string& name) {
    Layer layer;
    layer.name = name;
    layer.section = 1;
    // A marker layer has an empty rectangle, so each of its channels holds only compression code
    // 0.
    for (auto& data : layer.channelData) put16(data, 0);
    layers.push_back(std::move(layer));
    // closeGroup refuses to take the count below zero, and write refuses to run unless it is back
    // at zero.
    ++openGroups;
}

void PsdWriter::closeGroup() {
    if (openGroups == 0) throw std::runtime_error("closeGroup without a group");
    Layer layer;
    layer.name = "</Layer group>";
    layer.section = 3;
    for (auto& data : layer.channelData) put16(data, 0);
    layers.push_back(std::move(layer));
    --openGroups;
}

std::vector<uint8_t> PsdWriter::write(const PixelImage& merged) const {
    if (openGroups != 0) throw std::runtime_error("unclosed layer group");
    if (merged.width != width || merged.height != height) throw std::runtime_error("merged image size");
    std::vector<uint8_t> out;
    // The header holds the signature, version 1, six reserved zero bytes, three channels, height
    // then width, 8 bits per channel and colour mode 3.
    putBytes(out, "8BPS");
    put16(out, 1);
    for (int i = 0; i < 6; ++i) out.push_back(0);
    put16(out, 3);
    put32(out, static_cast<uint32_t>(height));
    put32(out, static_cast<uint32_t>(width));
    put16(out, 8);
    put16(out, 3);
    put32(out, 0);  // colour mode data
    put32(out, 0);  // image resources

    // Layer records, bottom-most first: the given order reversed.
    std::vector<uint8_t> info;
    // The layer count is stored negated in 16 bits; five layers give 0xFFFB.
    put16(info, static_cast<uint32_t>(-static_cast<int32_t>(layers.size())) & 0xFFFFu);
    for (size_t k = layers.size(); k-- > 0;) {
        const Layer& layer = layers[k];
        // The rectangle is written as top, left, bottom, right, with bottom and right as exclusive
        // ends; marker layers, whose size is zero, get an empty rectangle.
        put32(info, static_cast<uint32_t>(layer.top));
        put32(info, static_cast<uint32_t>(layer.left));
        put32(info, static_cast<uint32_t>(layer.top + layer.height));
        put32(info, static_cast<uint32_t>(layer.left + layer.width));
        put16(info, 4);
        // Ids follow the order of channelData: -1 for alpha, then 0, 1, 2 for red, green and blue.
        // Each id is followed by that channel's stored length, compression code included.
        static constexpr int32_t kIds[4] = {-1, 0, 1, 2};
        for (int32_t c = 0; c < 4; ++c) {
            put16(info, static_cast<uint32_t>(kIds[c]) & 0xFFFFu);
            put32(info, static_cast<uint32_t>(layer.channelData[c].size()));
        }
        putBytes(info, "8BIMnorm");
        info.push_back(255);  // opacity
        info.push_back(0);    // clipping
        // Group and end-marker layers set the flags byte to 0x18; pixel layers leave it at 0.
        info.push_back(layer.section == 0 ? 0 : 0x18);
        info.push_back(0);
        std::vector<uint8_t> extra;
        put32(extra, 0);  // no layer mask
        put32(extra, 0);  // no blending ranges
        const size_t nameLength = layer.name.size() > 255 ? 255 : layer.name.size();
        // The eight bytes of mask and blending data, the length byte and the name are padded
        // together. The name "bg" gives 8 + 1 + 2 = 11 bytes, padded to 12.
        extra.push_back(static_cast<uint8_t>(nameLength));
        extra.insert(extra.end(), layer.name.begin(), layer.name.begin() + static_cast<std::ptrdiff_t>(nameLength));
        while ((extra.size() & 3u) != 0) extra.push_back(0);  // name padded to a multiple of 4
        // Marker layers carry a tagged block whose four-byte payload is the section value, 1 or 3.
        if (layer.section != 0) {
            putBytes(extra, "8BIMlsct");
            put32(extra, 4);
            put32(extra, static_cast<uint32_t>(layer.section));
        }
        put32(info, static_cast<uint32_t>(extra.size()));
        info.insert(info.end(), extra.begin(), extra.end());
    }
    // Channel data follows all the records, in the same layer and channel order they declared, so
    // a reader can slice it by the stored lengths.
    for (size_t k = layers.size(); k-- > 0;)
        for (const auto& data : layers[k].channelData) info.insert(info.end(), data.begin(), data.end());
    if (info.size() & 1u) info.push_back(0);

    std::vector<uint8_t> section;
    put32(section, static_cast<uint32_t>(info.size()));
    section.insert(section.end(), info.begin(), info.end());
    put32(section, 0);  // global layer mask
    // The whole section is length-prefixed: the info length and the info, then an empty global
    // mask.
    put32(out, static_cast<uint32_t>(section.size()));
    out.insert(out.end(), section.begin(), section.end());

    // Merged image: PackBits, red, green, blue planes.
    std::vector<uint8_t> counts, rows;
    std::vector<uint8_t> row(static_cast<size_t>(width));
    // Compression code 1 is written once, then all 3 × height row counts, then all packed rows
    // with the red plane first.
    put16(out, 1);
    for (int32_t c = 0; c < 3; ++c)
        for (int32_t y = 0; y < height; ++y) {
            // Channel c takes the byte at bit 16 - 8c: red for 0, green for 1, blue for 2. The
            // alpha of merged is not written.
            for (int32_t x = 0; x < width; ++x)
                row[static_cast<size_t>(x)] = static_cast<uint8_t>(merged.pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] >> (16 - 8 * c));
            const size_t before = rows.size();
            packBitsRow(row.data(), row.size(), rows);
            put16(counts, static_cast<uint32_t>(rows.size() - before));
        }
    out.insert(out.end(), counts.begin(), counts.end());
    out.insert(out.end(), rows.begin(), rows.end());
    return out;
}
