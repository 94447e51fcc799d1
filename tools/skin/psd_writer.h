#pragma once
// Writes a layered Photoshop-format document in the subset our skin reader takes: 8-bit RGB, every
// pixel layer with the channels alpha, red, green, blue as PackBits rows, layer groups as a group
// layer above its members and an end-marker layer below them, and a small flat merged image.

#include <cstdint>
#include <string>
#include <vector>

#include "skin/pixel_image.h"

class PsdWriter {
public:
    PsdWriter(int32_t width, int32_t height) : width(width), height(height) {}

    // Layers are given top-most first (the order a reader walks them); a pixel layer needs a size.
    void addLayer(const std::string& name, int32_t left, int32_t top, const PixelImage& image);
    void openGroup(const std::string& name);
    void closeGroup();

    // The whole file; merged is the flat picture (its size must equal the document's).
    std::vector<uint8_t> write(const PixelImage& merged) const;
    size_t layerCount() const { return layers.size(); }

private:
    struct Layer {
        std::string name;
        int32_t left = 0, top = 0, width = 0, height = 0;
        int32_t section = 0;  // 0 pixel layer, 1 group, 3 end marker
        std::vector<uint8_t> channelData[4];  // compression code and rows, alpha red green blue
    };
    int32_t width, height;
    std::vector<Layer> layers;  // top-most first
    int32_t openGroups = 0;
};

// PackBits-compresses one row.
void packBitsRow(const uint8_t* row, size_t count, std::vector<uint8_t>& out);
