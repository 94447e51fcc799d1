/*
 * Parses the layered document big-endian through a cursor with bounds checks. Every read goes
 * through need, skip or seek, which throw an error_code; parsePsd turns that into its return
 * value. parse skips the header blocks, reads every layer record, optionally lets the choice pick
 * records, and then decodes each record's channels in record order, since the file stores them
 * after all records. The sink's spare vector is memory shared between records: makePixels takes it
 * and a taken record gives it back. allocatedPixels caps the pixels of all records together.
 */
#include "skin/psd_reader.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace psdlite {

namespace {

constexpr size_t kReservedLayers = 2048;

// The byte a channel fills in a 0xAARRGGBB pixel (little-endian words: 0 blue .. 3 alpha), or -1.
int32_t componentOf(uint32_t channelCount, uint32_t channelIndex) {
    if (channelCount == 3) {
        static constexpr int32_t kRgb[3] = {2, 1, 0};
        return kRgb[channelIndex];
    }
    static constexpr int32_t kArgb[4] = {3, 2, 1, 0};
    return channelIndex < 4 ? kArgb[channelIndex] : -1;
}

void storeByte(PixelImage& image, int32_t component, size_t index, uint8_t value) {
    if (component < 0) return;
    const uint32_t shift = static_cast<uint32_t>(component) * 8u;
    uint32_t& pixel = image.pixels[index];
    // Replaces one byte and keeps the other three: component 3 shifts by 24 and sets alpha.
    pixel = (pixel & ~(0xFFu << shift)) | (static_cast<uint32_t>(value) << shift);
}

}  // namespace

void PsdDocument::clearLayers() {
    layers.clear();
    layers.shrink_to_fit();
}

// Every check compares against what is left, so no sum can wrap.
void PsdReader::need(uint64_t n) const {
    // position never passes size, so size - position cannot underflow.
    if (n > size - position) throw kPsdTruncated;
}

void PsdReader::skip(uint64_t n) {
    need(n);
    position += static_cast<size_t>(n);
}

void PsdReader::seek(uint64_t end) {
    // Absolute: it may move the cursor backward as well as forward.
    if (end > size) throw kPsdTruncated;
    position = static_cast<size_t>(end);
}

uint8_t PsdReader::u8() {
    need(1);
    return data[position++];
}

uint16_t PsdReader::u16() {
    need(2);
    // Big-endian: bytes 0x01 0x02 read as 258.
    const uint16_t value = static_cast<uint16_t>((data[position] << 8) | data[position + 1]);
    position += 2;
    return value;
}

uint32_t PsdReader::u32() {
    need(4);
    const uint32_t value = (static_cast<uint32_t>(data[position]) << 24) |
                           (static_cast<uint32_t>(data[position + 1]) << 16) |
                           (static_cast<uint32_t>(data[position + 2]) << 8) | data[position + 3];
    position += 4;
    return value;
}

// Transparent black pixels for a record that has only its size, in the spare memory where there is some.
void PsdReader::makePixels(PixelImage& image) {
    // The image's own vector (empty for a record read without pixels) goes into spare. assign then
    // reuses the spare capacity when it is large enough, which the reserve in parse makes sure of.
    if (spare) image.pixels.swap(*spare);
    image.pixels.assign(static_cast<size_t>(image.width) * static_cast<size_t>(image.height), 0u);
}

void PsdReader::parse(PsdDocument& document, const PsdPixelChoice* choice, PsdPixelSink* sink) {
    spare = sink ? &sink->spare : nullptr;
    // 14 bytes in all; height comes before width in the file.
    skip(4 + 2 + 6 + 2);  // signature, version, reserved, merged channel count
    document.height = static_cast<int32_t>(u32());
    document.width = static_cast<int32_t>(u32());
    const uint16_t depth = u16();
    const uint16_t mode = u16();
    if (depth != 8 || mode != 3) throw kPsdUnsupported;
    skip(u32());  // colour mode data
    skip(u32());  // image resources
    const uint32_t maskLength = u32();
    // Each end is computed right after its length is read, in 64 bits, so a huge length cannot
    // wrap and only fails later in seek.
    const uint64_t maskEnd = static_cast<uint64_t>(position) + maskLength;
    const uint32_t infoLength = u32();
    const uint64_t infoEnd = static_cast<uint64_t>(position) + infoLength;
    const int16_t signedCount = static_cast<int16_t>(u16());
    // The sign is dropped: -3 and 3 both read three records.
    const int32_t count = signedCount < 0 ? -static_cast<int32_t>(signedCount) : signedCount;
    const size_t first = document.layers.size();
    // Without a choice, every record gets its pixels at once; with one, only sizes are read for
    // now.
    for (int32_t i = 0; i < count; ++i) readLayerRecord(document, choice == nullptr);
    // Puts the cursor on an even offset before the channel data.
    if (position & 1u) skip(1);
    std::vector<bool> withPixels;
    if (choice) {
        withPixels.assign(document.layers.size(), true);
        (*choice)(document, withPixels);
        size_t largest = 0;
        for (size_t i = first; i < document.layers.size(); ++i) {
            PixelImage& image = document.layers[i].image;
            // A choice that shrinks the flags leaves the records past its end unchosen.
            if (i >= withPixels.size() || !withPixels[i]) continue;
            // Without a sink, chosen records get their pixels now. With a sink, this waits until
            // just before each record is decoded, so a single block can move from record to
            // record.
            if (!sink) makePixels(image);
            largest = std::max(largest, static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
        }
        // One block for the pixels of every record the sink is done with.
        if (sink) sink->spare.reserve(largest);
    }
    for (size_t i = first; i < document.layers.size(); ++i) {
        PixelImage& image = document.layers[i].image;
        const uint32_t channels = static_cast<uint32_t>(image.channels);
        // A record without pixels has its channels read past: no component is stored.
        const bool stored = !choice || (i < withPixels.size() && withPixels[i]);
        if (stored && choice && sink) makePixels(image);
        // Every channel is read even when nothing is stored, because channel data is sequential;
        // component -1 only advances the cursor.
        for (uint32_t c = 0; c < channels; ++c) readChannel(image, stored ? componentOf(channels, c) : -1);
        if (!stored || !sink) continue;
        if (sink->take && sink->take(document, i)) {
            sink->spare.swap(image.pixels);
            // The swap leaves the image holding spare's old vector; assigning an empty one
            // releases that memory.
            image.pixels = std::vector<uint32_t>();
        } else if (choice) {
            // Kept: in a block of their own size, the spare memory stays for the next record.
            std::vector<uint32_t> own(image.pixels.begin(), image.pixels.end());
            sink->spare.swap(image.pixels);
            image.pixels.swap(own);
        }
    }
    // Jumps to the end the info length declared, whatever the channel decoding consumed. The
    // merged image after maskEnd is never read.
    seek(infoEnd);
    skip(u32());  // global layer mask information
    seek(maskEnd);
}

void PsdReader::readLayerRecord(PsdDocument& document, bool withPixels) {
    const int32_t top = static_cast<int32_t>(u32());
    const int32_t left = static_cast<int32_t>(u32());
    const int32_t bottom = static_cast<int32_t>(u32());
    const int32_t right = static_cast<int32_t>(u32());
    const uint16_t channels = u16();
    // Six bytes of channel information per channel, skipped, so channel order is positional.
    skip(6u * channels);
    skip(4 + 4 + 1 + 1 + 1 + 1);  // blend signature and key, opacity, clipping, flags, filler
    const uint32_t extraLength = u32();
    const uint64_t recordEnd = static_cast<uint64_t>(position) + extraLength;
    skip(u32());  // layer mask data
    skip(u32());  // blending ranges
    const uint8_t nameLength = u8();
    need(nameLength);
    std::string name(reinterpret_cast<const char*>(data + position), nameLength);
    position += nameLength;
    // Pads the name to an even offset; the seek after it skips the rest of the record's extra
    // data.
    if (position & 1u) skip(1);
    seek(recordEnd);

    // Sizes in 64 bits; a layer beyond the cap cannot be backed by the data of any real document.
    const int64_t width = static_cast<int64_t>(right) - left;
    const int64_t height = static_cast<int64_t>(bottom) - top;
    // Inverted bounds are reported as truncation. A zero-sized layer is allowed and holds no
    // pixels.
    if (width < 0 || height < 0) throw kPsdTruncated;
    if (width > kMaxLayerSide || height > kMaxLayerSide) throw kPsdTruncated;
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    // allocatedPixels never exceeds kMaxDocumentPixels because of this same test, so the
    // subtraction cannot wrap.
    if (pixels > kMaxLayerPixels || pixels > kMaxDocumentPixels - allocatedPixels) throw kPsdTruncated;
    allocatedPixels += pixels;

    PsdLayerRecord record;
    record.name = std::move(name);
    record.left = left;
    record.top = top;
    if (withPixels) {
        record.image = PixelImage(static_cast<int32_t>(width), static_cast<int32_t>(height));
    } else {
        record.image.width = static_cast<int32_t>(width);
        record.image.height = static_cast<int32_t>(height);
    }
    record.image.channels = channels;
    document.layers.push_back(std::move(record));
}

void PsdReader::readChannel(PixelImage& image, int32_t component) {
    const uint16_t compression = u16();
    // Negative sizes are read as 0 here.
    const size_t width = static_cast<size_t>(image.width > 0 ? image.width : 0);
    const size_t height = static_cast<size_t>(image.height > 0 ? image.height : 0);
    if (compression == 0) {
        need(static_cast<uint64_t>(width) * height);
        if (component < 0) {
            position += width * height;
            return;
        }
        for (size_t y = 0; y < height; ++y)
            for (size_t x = 0; x < width; ++x) storeByte(image, component, y * width + x, data[position++]);
        return;
    }
    // Codes 2 and 3 are ZIP compression.
    if (compression == 2 || compression == 3) throw kPsdUnsupported;
    if (compression != 1) return;

    need(static_cast<uint64_t>(height) * 2u);
    const size_t counts = position;
    position += height * 2u;
    for (size_t y = 0; y < height; ++y) {
        // Row y's byte count comes from the table of big-endian counts, which need above has
        // bounded. Decoding stops when either the row is full or its count is used up.
        uint32_t n = static_cast<uint32_t>((data[counts + 2 * y] << 8) | data[counts + 2 * y + 1]);
        size_t x = 0;
        const size_t row = y * width;
        // Runs stop at the row's end: a longer run's surplus is dropped (a literal's bytes still consumed).
        while (x < width && n > 0) {
            const int8_t control = static_cast<int8_t>(u8());
            --n;
            // A control of 0..127 starts a literal of control + 1 bytes, so 2 copies 3 bytes. A
            // literal is cut short if the row's count runs out.
            if (control >= 0) {
                for (int32_t k = 0; k <= control && n > 0; ++k) {
                    const uint8_t value = u8();
                    --n;
                    if (x < width) storeByte(image, component, row + x, value);
                    ++x;
                }
            } else if (control != -128) {
                if (n == 0) break;
                const uint8_t value = u8();
                --n;
                for (int32_t k = 0; k < 1 - control; ++k, ++x)
                    if (x < width) storeByte(image, component, row + x, value);
            }
        }
    }
}

int32_t parsePsd(PsdDocument& document, const uint8_t* data, size_t size, const PsdPixelChoice* choice,
                 PsdPixelSink* sink) {
    document.layers.clear();
    document.width = 0;
    document.height = 0;
    try {
        // A failed reservation throws, and catch (...) reports it as kPsdTruncated.
        document.layers.reserve(kReservedLayers);
        if (data == nullptr) throw kPsdTruncated;
        PsdReader reader(data, size);
        reader.parse(document, choice, sink);
    } catch (error_code code) {
        return code;
    } catch (...) {
        return kPsdTruncated;
    }
    return kPsdOk;
}

}  // namespace psdlite
