/*
 * Checks the layered-image reader against documents that the builder writes byte by byte: how
 * channel blocks become packed pixels, how PackBits rows and unknown compression codes are read,
 * which malformed inputs give which result code, and how a choice callback and a sink limit which
 * records keep pixels. parsePsd returns 0 on success, 1 for content it does not support, and 2 for
 * data that is cut short or for sizes that are negative or too large, as the cases below pin down.
 * Some failures still leave the records read before them.
 */
#include "skin/psd_reader.h"

#include <gtest/gtest.h>

#include "skin/psd_builder.h"

namespace {

// Pixels are stored row by row, width to a row, each as 0xAARRGGBB.
uint32_t pixel(const PsdLayerRecord& layer, int32_t x, int32_t y) {
    return layer.image.pixels[static_cast<size_t>(y * layer.image.width + x)];
}

TEST(PsdReader, RawChannelsFillAlphaRedGreenBlueInRecordOrder) {
    TestDocument doc;
    // The builder gives each channel a block of raw rows; the first block is alpha, then red,
    // green and blue.
    doc.layers.push_back(rawLayer("A", 1, 2, 2, 1, {{10, 20}, {30, 40}, {50, 60}, {70, 80}}));
    doc.layers.push_back(rawLayer("rgb", 0, 0, 1, 1, {{1}, {2}, {3}}));
    const auto bytes = buildPsd(doc);
    PsdDocument document;
    ASSERT_EQ(parsePsd(document, bytes.data(), bytes.size()), 0);
    EXPECT_EQ(document.width, 4);
    EXPECT_EQ(document.height, 3);
    ASSERT_EQ(document.layers.size(), 2u);
    const PsdLayerRecord& a = document.layers[0];
    EXPECT_EQ(a.name, "A");
    EXPECT_EQ(a.left, 1);
    EXPECT_EQ(a.top, 2);
    EXPECT_EQ(a.image.channels, 4);
    // Alpha 10, red 30, green 50 and blue 70 pack into 0x0A1E3246.
    EXPECT_EQ(pixel(a, 0, 0), 0x0A1E3246u);
    EXPECT_EQ(pixel(a, 1, 0), 0x14283C50u);
    // Three channels: red, green, blue, and no alpha.
    EXPECT_EQ(pixel(document.layers[1], 0, 0), 0x00010203u);
}

TEST(PsdReader, ChannelsBeyondTheFourthAreReadButNotStored) {
    TestDocument doc;
    doc.layers.push_back(rawLayer("five", 0, 0, 2, 1, {{10, 20}, {30, 40}, {50, 60}, {70, 80}, {90, 99}}));
    doc.layers.push_back(rawLayer("next", 0, 0, 1, 1, {{1}, {2}, {3}, {4}}));
    const auto bytes = buildPsd(doc);
    PsdDocument document;
    ASSERT_EQ(parsePsd(document, bytes.data(), bytes.size()), 0);
    ASSERT_EQ(document.layers.size(), 2u);
    // channels reports all five, though only four go into a pixel.
    EXPECT_EQ(document.layers[0].image.channels, 5);
    EXPECT_EQ(pixel(document.layers[0], 0, 0), 0x0A1E3246u);
    EXPECT_EQ(pixel(document.layers[0], 1, 0), 0x14283C50u);
    // The fifth channel's bytes were consumed: the next layer reads its own.
    EXPECT_EQ(pixel(document.layers[1], 0, 0), 0x01020304u);
}

TEST(PsdReader, CompressionCodesFromFourUpReadNothingForTheirChannel) {
    // Each code from 4 up, including the largest 16-bit value, is accepted without error.
    for (const uint32_t code : {4u, 5u, 0xFFFFu}) {
        TestDocument doc;
        TestLayer layer = rawLayer("L", 0, 0, 2, 1, {{10, 20}, {30, 40}, {50, 60}, {70, 80}});
        layer.blocks[1].clear();
        put16(layer.blocks[1], code);  // red: the code alone, the green block follows at once
        doc.layers.push_back(layer);
        const auto bytes = buildPsd(doc);
        PsdDocument document;
        ASSERT_EQ(parsePsd(document, bytes.data(), bytes.size()), 0) << code;
        ASSERT_EQ(document.layers.size(), 1u);
        // Red stays 0, while alpha, green and blue read normally.
        EXPECT_EQ(pixel(document.layers[0], 0, 0), 0x0A003246u) << code;
        EXPECT_EQ(pixel(document.layers[0], 1, 0), 0x14003C50u) << code;
    }
}

TEST(PsdReader, ChannelDataStartsOnAnEvenPositionAfterRecordsEndingOnAnOddOne) {
    TestDocument doc;
    doc.layers.push_back(rawLayer("odd", 0, 0, 2, 1, {{10, 20}, {30, 40}, {50, 60}, {70, 80}}));
    // One extra tail byte ends the only record on an odd position, so the builder adds a pad byte
    // that the reader must step over before the channel data.
    doc.layers.back().extraTail = 1;
    const auto bytes = buildPsd(doc);
    PsdDocument document;
    ASSERT_EQ(parsePsd(document, bytes.data(), bytes.size()), 0);
    ASSERT_EQ(document.layers.size(), 1u);
    EXPECT_EQ(document.layers[0].name, "odd");
    EXPECT_EQ(pixel(document.layers[0], 0, 0), 0x0A1E3246u);
    EXPECT_EQ(pixel(document.layers[0], 1, 0), 0x14283C50u);
}

// Builds a one-row layer whose four channels each hold the same PackBits block: code 1, a 16-bit
// byte count for the row, then the row's bytes.
std::vector<uint8_t> packBitsLayerDocument(const std::vector<uint8_t>& row, int32_t width) {
    TestDocument doc;
    TestLayer layer{"P", 0, 0, width, 1, 4, {}};
    std::vector<uint8_t> block;
    put16(block, 1);
    put16(block, static_cast<uint32_t>(row.size()));
    block.insert(block.end(), row.begin(), row.end());
    layer.blocks = {block, block, block, block};
    doc.layers.push_back(layer);
    return buildPsd(doc);
}

// In PackBits, a control byte n from 0 to 127 copies the next n + 1 bytes, one from 0x81 to 0xFF
// (-127 to -1) repeats the next byte 1 - n times, and 0x80 (-128) does nothing.
TEST(PsdReader, PackBitsRuns) {
    struct Case {
        const char* what;
        std::vector<uint8_t> row;
        int32_t width;
        std::vector<uint8_t> expected;
    };
    // In the first case, 0xFE is -2, so 7 repeats three times. Then 1 asks for two literal bytes,
    // but only 9 is left within the row's byte count, so the fifth pixel stays 0.
    const Case cases[] = {
        {"repeat, then a literal cut short by the count", {0xFE, 7, 1, 9}, 5, {7, 7, 7, 9, 0}},
        {"-128 stores nothing", {0x80, 0x00, 5}, 2, {5, 0}},
        {"repeat longer than the row stops at its end", {0x81, 3}, 4, {3, 3, 3, 3}},
        {"literal longer than the row stops at its end", {0x05, 1, 2, 3, 4, 5, 6}, 3, {1, 2, 3}},
        {"repeat without its byte ends the row", {0xFF}, 2, {0, 0}},
    };
    for (const Case& c : cases) {
        const auto bytes = packBitsLayerDocument(c.row, c.width);
        PsdDocument document;
        ASSERT_EQ(parsePsd(document, bytes.data(), bytes.size()), 0) << c.what;
        ASSERT_EQ(document.layers.size(), 1u);
        for (int32_t x = 0; x < c.width; ++x)
            EXPECT_EQ(pixel(document.layers[0], x, 0) & 0xFFu, c.expected[static_cast<size_t>(x)]) << c.what << " x " << x;
    }
}

TEST(PsdReader, LayerCountIsTakenAsItsMagnitude) {
    TestDocument doc;
    doc.layers = {solidLayer("a"), solidLayer("b"), solidLayer("c")};
    // The builder stores minus the count by default; here 3 and -3 must both give three records.
    doc.storedCount = 3;
    auto bytes = buildPsd(doc);
    PsdDocument document;
    EXPECT_EQ(parsePsd(document, bytes.data(), bytes.size()), 0);
    EXPECT_EQ(document.layers.size(), 3u);
    doc.storedCount = -3;
    bytes = buildPsd(doc);
    EXPECT_EQ(parsePsd(document, bytes.data(), bytes.size()), 0);
    EXPECT_EQ(document.layers.size(), 3u);
}

// Offset of the image-resources length field.
constexpr size_t kResourcesLength = 30;

// kResourcesLength is 30 because the fixed header takes 26 bytes and the colour-mode data length
// takes the next four.
TEST(PsdReader, MalformedDocumentsGiveTheirCodes) {
    TestDocument good;
    good.layers = {solidLayer("a", 0, 0, 2, 2)};
    // A valid one-layer document whose bytes the cases below cut or patch.
    const auto base = buildPsd(good);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        int32_t code;
        size_t layers;
    };
    std::vector<Case> cases;
    // 25 bytes is one short of the 26-byte fixed header.
    cases.push_back({"short header", std::vector<uint8_t>(base.begin(), base.begin() + 25), 2, 0});
    cases.push_back({"empty", {}, 2, 0});
    {
        TestDocument doc = good;
        doc.depth = 16;
        cases.push_back({"depth 16", buildPsd(doc), 1, 0});
    }
    {
        TestDocument doc = good;
        doc.mode = 4;
        cases.push_back({"CMYK", buildPsd(doc), 1, 0});
    }
    {
        auto bytes = base;
        // 0x7F in the high byte of the length claims about two gigabytes of resources in a small
        // file.
        bytes[kResourcesLength] = 0x7F;
        cases.push_back({"resources past the end", bytes, 2, 0});
        bytes = base;
        bytes[kResourcesLength] = 0xFF;
        bytes[kResourcesLength + 1] = 0xFF;
        bytes[kResourcesLength + 2] = 0xFF;
        bytes[kResourcesLength + 3] = 0xF0;  // would wrap a 32-bit position
        cases.push_back({"resources length near 4 GiB", bytes, 2, 0});
    }
    {
        TestDocument doc = good;
        doc.layers.push_back(solidLayer("b"));
        doc.layers.back().blocks[1] = {0, 2, 9};
        // An unsupported code in the second layer gives 1, but both records are kept.
        cases.push_back({"compression 2", buildPsd(doc), 1, 2});
    }
    {
        TestDocument doc;
        doc.layers = {rawLayer("huge", 0, 0, 65535, 65535, {{}, {}, {}, {}})};
        cases.push_back({"65535 x 65535 layer in a small file", buildPsd(doc), 2, 0});
        doc.layers = {rawLayer("inverted", 5, 5, -3, 2, {{}, {}, {}, {}})};
        cases.push_back({"negative width", buildPsd(doc), 2, 0});
        // Height 0 means no pixels, yet the width alone is refused.
        doc.layers = {rawLayer("wide", 0, 0, 1459617795, 0, {{}, {}, {}, {}})};
        cases.push_back({"an empty layer a billion columns wide", buildPsd(doc), 2, 0});
        // Layers within the size cap whose sum passes the document's cap: the fifth is refused.
        doc.layers.assign(5, rawLayer("big", 0, 0, 2048, 2048, {{}, {}, {}, {}}));
        // Each 2048 x 2048 layer is 4,194,304 pixels; after the refusal, four records totalling
        // 16,777,216 pixels remain.
        cases.push_back({"too many pixels in all", buildPsd(doc), 2, 4});
    }
    {
        auto bytes = base;
        // Dropping the last 12 bytes removes the 6 trailing bytes and cuts 6 bytes into the
        // channel data; the layer's record is still kept.
        bytes.resize(bytes.size() - 12);
        cases.push_back({"channel data cut off", bytes, 2, 1});
    }
    for (const Case& c : cases) {
        PsdDocument document;
        // Pre-filled records show that parsePsd replaces an earlier result rather than appending
        // to it.
        document.layers.resize(5);  // an earlier parse's records are dropped
        EXPECT_EQ(parsePsd(document, c.bytes.data(), c.bytes.size()), c.code) << c.what;
        EXPECT_EQ(document.layers.size(), c.layers) << c.what;
    }
}

TEST(PsdReader, UnsupportedDepthStillReportsTheSize) {
    TestDocument doc;
    doc.depth = 16;
    doc.width = 7;
    doc.height = 9;
    const auto bytes = buildPsd(doc);
    PsdDocument document;
    // Depth is refused only after the header's size fields are read, so width and height are still
    // set.
    EXPECT_EQ(parsePsd(document, bytes.data(), bytes.size()), 1);
    EXPECT_EQ(document.width, 7);
    EXPECT_EQ(document.height, 9);
}

TEST(PsdReader, FailedChannelLeavesRecordsWithUndecodedPixelsAtZero) {
    TestDocument doc;
    doc.layers = {solidLayer("a"), solidLayer("b")};
    // The green block becomes compression code 2 with no data, so decoding stops after alpha and
    // red.
    doc.layers[0].blocks[2] = {0, 2};
    const auto bytes = buildPsd(doc);
    PsdDocument document;
    EXPECT_EQ(parsePsd(document, bytes.data(), bytes.size()), 1);
    ASSERT_EQ(document.layers.size(), 2u);
    EXPECT_EQ(document.layers[0].image.pixels[0], 0xFFFF0000u);  // alpha and red before the failure
    // The second layer's record exists, but its channels were never reached.
    EXPECT_EQ(document.layers[1].image.pixels[0], 0u);
    document.clearLayers();
    EXPECT_TRUE(document.layers.empty());
    // clearLayers drops the records but keeps the document size.
    EXPECT_EQ(document.width, 4);
}

}  // namespace

namespace {

// A 2 x 1 layer whose four channels are PackBits rows: a run of 2 for alpha, literals for the colours.
TestLayer packBitsLayer(const std::string& name) {
    // For alpha, 0xFF is -1, so 200 repeats twice; each colour row is a literal of two bytes, 0x01
    // followed by those bytes.
    TestLayer layer{name, 0, 0, 2, 1, 4, {}};
    auto row = [](const std::vector<uint8_t>& bytes) {
        std::vector<uint8_t> block;
        put16(block, 1);
        put16(block, static_cast<uint32_t>(bytes.size()));
        block.insert(block.end(), bytes.begin(), bytes.end());
        return block;
    };
    layer.blocks = {row({0xFF, 200}), row({0x01, 1, 2}), row({0x01, 3, 4}), row({0x01, 5, 6})};
    return layer;
}

}  // namespace

// Only the chosen records get pixels; the others keep their sizes and their channel data is read past,
// so that the records after them decode exactly as in a whole parse.
TEST(PsdReader, PixelsOnlyForTheChosenRecords) {
    TestDocument doc;
    doc.layers.push_back(packBitsLayer("skipped"));
    doc.layers.push_back(rawLayer("raw skipped", 0, 0, 2, 1, {{1, 2}, {3, 4}, {5, 6}, {7, 8}}));
    doc.layers.push_back(packBitsLayer("kept"));
    doc.layers.push_back(rawLayer("also kept", 1, 1, 2, 1, {{9, 10}, {11, 12}, {13, 14}, {15, 16}}));
    const auto bytes = buildPsd(doc);
    PsdDocument whole;
    ASSERT_EQ(parsePsd(whole, bytes.data(), bytes.size()), 0);

    // Gets one flag per record to set; records flagged false get no pixels.
    const PsdPixelChoice choice = [](PsdDocument& document, std::vector<bool>& withPixels) {
        ASSERT_EQ(withPixels.size(), document.layers.size());
        for (size_t i = 0; i < document.layers.size(); ++i)
            withPixels[i] = document.layers[i].name.find("kept") != std::string::npos;
        document.layers[0].name = "renamed";  // the choice may rename records
    };
    PsdDocument chosen;
    ASSERT_EQ(parsePsd(chosen, bytes.data(), bytes.size(), &choice), 0);
    ASSERT_EQ(chosen.layers.size(), 4u);
    EXPECT_EQ(chosen.layers[0].name, "renamed");
    for (size_t i : {0u, 1u}) {
        EXPECT_EQ(chosen.layers[i].image.width, 2);
        EXPECT_EQ(chosen.layers[i].image.height, 1);
        // Unchosen records keep their size but get no pixel memory.
        EXPECT_TRUE(chosen.layers[i].image.pixels.empty());
    }
    for (size_t i : {2u, 3u}) {
        EXPECT_EQ(chosen.layers[i].image.pixels, whole.layers[i].image.pixels) << chosen.layers[i].name;
        EXPECT_EQ(chosen.layers[i].left, whole.layers[i].left);
    }
    // Alpha 200 = 0xC8, red 2, green 4 and blue 6 give 0xC8020406 at x = 1.
    EXPECT_EQ(pixel(chosen.layers[2], 1, 0), 0xC8020406u);
}

// A sink takes the chosen records' pixels one at a time, as they are read: what it sees is what a whole
// parse reads (a three-channel record read into memory that held an opaque one still has no alpha), the
// records it is done with are left without pixels, those it keeps hold theirs, and the memory it was
// done with is left in the sink.
TEST(PsdReader, ASinkTakesEachRecordsPixelsAsTheyAreRead) {
    TestDocument doc;
    doc.layers.push_back(
        rawLayer("opaque", 0, 0, 2, 2, {{255, 255, 255, 255}, {1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}));
    doc.layers.push_back(rawLayer("rgb", 0, 0, 2, 1, {{1, 2}, {3, 4}, {5, 6}}));
    doc.layers.push_back(packBitsLayer("kept"));
    doc.layers.push_back(rawLayer("skipped", 0, 0, 1, 1, {{1}, {2}, {3}, {4}}));
    const auto bytes = buildPsd(doc);
    PsdDocument whole;
    ASSERT_EQ(parsePsd(whole, bytes.data(), bytes.size()), 0);

    const PsdPixelChoice choice = [](PsdDocument& document, std::vector<bool>& withPixels) {
        for (size_t i = 0; i < document.layers.size(); ++i) withPixels[i] = document.layers[i].name != "skipped";
    };
    std::vector<std::vector<uint32_t>> seen(doc.layers.size());
    PsdPixelSink sink;
    // Returning true marks the record done, so its pixels are taken away; returning false lets the
    // record keep them.
    sink.take = [&seen](PsdDocument& document, size_t i) {
        seen[i] = document.layers[i].image.pixels;
        return document.layers[i].name != "kept";
    };
    PsdDocument taken;
    ASSERT_EQ(parsePsd(taken, bytes.data(), bytes.size(), &choice, &sink), 0);
    ASSERT_EQ(taken.layers.size(), 4u);
    for (size_t i : {0u, 1u, 2u}) EXPECT_EQ(seen[i], whole.layers[i].image.pixels) << whole.layers[i].name;
    // The unchosen record is never passed to the sink.
    EXPECT_TRUE(seen[3].empty());
    // 0x00010305 is alpha 0, red 1, green 3 and blue 5: none of the opaque layer's 255 alpha is
    // left in it.
    EXPECT_EQ(seen[1][0], 0x00010305u);
    for (size_t i : {0u, 1u, 3u}) EXPECT_TRUE(taken.layers[i].image.pixels.empty()) << whole.layers[i].name;
    EXPECT_EQ(taken.layers[2].image.pixels, whole.layers[2].image.pixels);
    EXPECT_EQ(taken.layers[1].image.width, 2);
    // spare holds memory from records the sink was done with; the 2 x 2 opaque layer alone
    // accounts for four pixels.
    EXPECT_GE(sink.spare.capacity(), 4u);
}
