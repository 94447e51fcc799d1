#pragma once
// Reader of the layered Photoshop-format skin document: 8-bit RGB, layer records, raw or PackBits
// channel data. Everything else in the file is skipped; the merged image is never read.
//
// Thread: editor (the document is local to the editor's open).

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "skin/pixel_image.h"

namespace psdlite {

// Codes thrown by the reader and returned by parsePsd.
enum error_code : int32_t {
    kPsdOk = 0,
    kPsdUnsupported = 1,  // depth other than 8, colour mode other than RGB, ZIP compression
    kPsdTruncated = 2,    // a read or skip would pass the end of the data (also: any other failure)
};

struct PsdLayerRecord {
    std::string name;  // the one-byte-length name; rewritten by loadSkinLayers
    int32_t left = 0;
    int32_t top = 0;
    PixelImage image;  // width = right - left, height = bottom - top, channels = the record's count
};

struct PsdDocument {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<PsdLayerRecord> layers;  // file order: bottom-most layer first

    // Frees every record; keeps width and height.
    void clearLayers();
};

// The largest layer, and the most pixels of all layers together, that the reader allocates; more is
// treated as data past the end (our skin holds about 7 million pixels in all).
constexpr uint64_t kMaxLayerPixels = 4u * 1024u * 1024u;
constexpr uint64_t kMaxDocumentPixels = 16u * 1024u * 1024u;
// The longest side of a layer (the file format's own limit): an empty layer of a billion columns would
// otherwise hold no pixels and still be walked column by column.
constexpr int64_t kMaxLayerSide = 30000;

// Chooses, once every record is read and before any pixel is, the records whose pixels are decoded:
// withPixels holds one flag per record, all set; a record whose flag is cleared keeps its image's
// width and height but holds no pixels (its channel data is read past). It may rename records. Records
// read before a failure that comes ahead of the choice hold no pixels either.
using PsdPixelChoice = std::function<void(PsdDocument& document, std::vector<bool>& withPixels)>;

// Takes each record's pixels as soon as they are read. With a choice and a sink, each chosen record's
// pixels are made just before they are read, in the memory of those the sink was done with, so that a
// sink that is done with every record's pixels needs one record's worth of memory in all; a failure then
// leaves the chosen records after it without pixels.
struct PsdPixelSink {
    // Called with the record's position in the document; true when done with its pixels: the record is
    // left without pixels, and their memory holds the next record's.
    std::function<bool(PsdDocument& document, size_t record)> take;
    // That memory (as large as the largest chosen record); left here when the reading ends.
    std::vector<uint32_t> spare;
};

class PsdReader {
public:
    PsdReader(const uint8_t* data, size_t size) : data(data), size(size) {}
    // Reads the whole file from the cursor; throws error_code. With a choice, only the chosen records'
    // pixels are made; a sink gets each record with pixels once they are read.
    void parse(PsdDocument& document, const PsdPixelChoice* choice = nullptr, PsdPixelSink* sink = nullptr);
    // Reads one layer record at the cursor and appends it; throws error_code. Without pixels, the image
    // has its size but no pixels yet.
    void readLayerRecord(PsdDocument& document, bool withPixels = true);

private:
    const uint8_t* data;
    size_t size;
    size_t position = 0;
    uint64_t allocatedPixels = 0;
    std::vector<uint32_t>* spare = nullptr;  // the sink's, while parse runs

    void makePixels(PixelImage& image);

    void need(uint64_t n) const;
    void skip(uint64_t n);
    void seek(uint64_t end);
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    void readChannel(PixelImage& image, int32_t component);
};

// Fills the document from size bytes at data: 0 on success, else an error_code. Records appended
// before a failure stay in the document.
int32_t parsePsd(PsdDocument& document, const uint8_t* data, size_t size, const PsdPixelChoice* choice = nullptr,
                 PsdPixelSink* sink = nullptr);

}  // namespace psdlite

using psdlite::parsePsd;
using psdlite::PsdDocument;
using psdlite::PsdLayerRecord;
using psdlite::PsdPixelChoice;
using psdlite::PsdPixelSink;
