#pragma once
// Builds small Photoshop-format documents byte by byte for the skin reader's tests.

#include <cstdint>
#include <string>
#include <vector>

struct TestLayer {
    std::string name;
    int32_t left = 0, top = 0, width = 0, height = 0;
    uint16_t channels = 4;
    // One block per channel: compression code and data, exactly as stored.
    std::vector<std::vector<uint8_t>> blocks;
    // Bytes of additional layer information after the name's padding; an odd count ends the record on
    // an odd position.
    uint32_t extraTail = 0;
};

inline void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v >> 8));
    out.push_back(static_cast<uint8_t>(v));
}

inline void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v >> 16);
    put16(out, v & 0xFFFFu);
}

// A raw channel block of the given bytes (rows of the layer's width).
inline std::vector<uint8_t> rawBlock(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out;
    put16(out, 0);
    out.insert(out.end(), bytes.begin(), bytes.end());
    return out;
}

// A layer whose channels hold the given bytes each, raw; a size of 0 gives a group marker.
inline TestLayer rawLayer(const std::string& name, int32_t left, int32_t top, int32_t width, int32_t height,
                          const std::vector<std::vector<uint8_t>>& planes) {
    TestLayer layer{name, left, top, width, height, static_cast<uint16_t>(planes.size()), {}};
    for (const auto& plane : planes) layer.blocks.push_back(rawBlock(plane));
    return layer;
}

inline TestLayer marker(const std::string& name) { return rawLayer(name, 0, 0, 0, 0, {{}, {}, {}, {}}); }

// A layer of w x h opaque pixels.
inline TestLayer solidLayer(const std::string& name, int32_t left = 0, int32_t top = 0, int32_t w = 1, int32_t h = 1) {
    const std::vector<uint8_t> plane(static_cast<size_t>(w * h), 255);
    return rawLayer(name, left, top, w, h, {plane, plane, plane, plane});
}

struct TestDocument {
    uint32_t width = 4, height = 3;
    uint16_t depth = 8, mode = 3;
    int16_t storedCount = 0;  // 0: minus the number of layers
    std::vector<TestLayer> layers;  // file order: bottom-most first
};

inline std::vector<uint8_t> buildPsd(const TestDocument& doc) {
    std::vector<uint8_t> out = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3};
    put32(out, doc.height);
    put32(out, doc.width);
    put16(out, doc.depth);
    put16(out, doc.mode);
    put32(out, 0);
    put32(out, 0);
    std::vector<uint8_t> info;
    const int16_t count = doc.storedCount ? doc.storedCount : static_cast<int16_t>(-static_cast<int32_t>(doc.layers.size()));
    put16(info, static_cast<uint16_t>(count));
    for (const TestLayer& layer : doc.layers) {
        put32(info, static_cast<uint32_t>(layer.top));
        put32(info, static_cast<uint32_t>(layer.left));
        put32(info, static_cast<uint32_t>(layer.top + layer.height));
        put32(info, static_cast<uint32_t>(layer.left + layer.width));
        put16(info, layer.channels);
        for (uint16_t c = 0; c < layer.channels; ++c) {
            put16(info, static_cast<uint16_t>(c) - 1u);
            put32(info, 0);
        }
        const char blend[] = "8BIMnorm";
        info.insert(info.end(), blend, blend + 8);
        info.insert(info.end(), {255, 0, 0, 0});
        std::vector<uint8_t> extra;
        put32(extra, 0);
        put32(extra, 0);
        extra.push_back(static_cast<uint8_t>(layer.name.size()));
        extra.insert(extra.end(), layer.name.begin(), layer.name.end());
        while (extra.size() % 4) extra.push_back(0);
        extra.insert(extra.end(), layer.extraTail, 0x5A);
        put32(info, static_cast<uint32_t>(extra.size()));
        info.insert(info.end(), extra.begin(), extra.end());
    }
    // The records end on an even position (the layer information starts on one): a pad byte when not.
    if (info.size() & 1u) info.push_back(0);
    for (const TestLayer& layer : doc.layers)
        for (const auto& block : layer.blocks) info.insert(info.end(), block.begin(), block.end());
    if (info.size() & 1u) info.push_back(0);
    std::vector<uint8_t> section;
    put32(section, static_cast<uint32_t>(info.size()));
    section.insert(section.end(), info.begin(), info.end());
    put32(section, 0);
    put32(out, static_cast<uint32_t>(section.size()));
    out.insert(out.end(), section.begin(), section.end());
    put16(out, 0);  // merged image, raw, not read
    return out;
}
