/*
 * Builds the shared fixtures for the chunk tests. TestRegistry owns the float storage that every
 * record points into and registers sixteen records in a fixed order. ChunkBuilder appends stamp,
 * words, texts, fixed name fields and tagged blocks to a byte vector for chunks written by hand.
 * Tests address records by position, so the add order in the constructor fixes the indices they
 * use.
 */
#pragma once
// A small registry with one parameter of each kind the chunk code treats differently: curves, a list with
// aliases, a list of file items, records kept on preset load, an older name shared by three aliases with a
// converter, a modulation-matrix row and the hidden save counter last.

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "params/parameter_registry.h"
#include "state/chunk_bytes.h"

namespace statetest {

// Converter for the older alias: it reads the word as a float, doubles it and returns the new
// bits, so an old 10 becomes 20.
inline uint32_t doubleFloatWord(uint32_t word) {
    float value;
    std::memcpy(&value, &word, sizeof value);
    value *= 2.0f;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

struct TestRegistry {
    // Backing storage for every record. Entries not set below start at 0 through value
    // initialization.
    std::array<float, 32> values{};
    // One dirty flag shared by most records. MasterV and GLC pass nullptr instead.
    uint8_t dirty = 0;
    ParameterRegistry registry;

    TestRegistry() {
        values[0] = 0.5f;
        registry.add(10, 10, "Vol|Volume", "", &values[0], Linear, 0.5f, 0.5f, &dirty);
        values[1] = 1.0f;
        registry.add(10, 10, "MasterV|Master Volume", "gain", &values[1], Linear, 1.0f, 1.0f, nullptr).keepOnPresetLoad = 1;
        registry.add(10, 10, "TAB|Tab", "", &values[2], Stepped, 1.0f, 1.0f, &dirty);
        // setItems and the other setters act on the record just added, reached through
        // records.back().
        registry.records.back().setItems("A|B|C");
        registry.records.back().keepOnPresetLoad = 1;
        values[3] = 1.0f;
        registry.add(10, 10, "FType|Filter Type", "", &values[3], Stepped, 1.0f, 1.0f, &dirty);
        registry.records.back().setItems("Low Pass|Band Pass|High Pass");
        registry.records.back().setItemAliases("LP|BP|HP");
        values[4] = 1000.0f;
        registry.add(10, 10, "Cut|Cutoff", "Hz", &values[4], Exponential, 1000.0f, 4.0f, &dirty);
        registry.add(10, 10, "Amt|Amount", "", &values[5], Cubic, 0.0f, 100.0f, &dirty);
        registry.add(10, 10, "Sample|Sample Set", "", &values[6], Stepped, 1.0f, 1.0f, &dirty);
        registry.records.back().setItems("KO\\Saw|Pads\\Pad.sfz|Bells.sfz");
        // One older name for three filter gains, each with the doubling converter.
        for (int32_t k = 0; k < 3; ++k) {
            // Each addAlias comes right before its add. The chunk tests resolve each older name to
            // the record added next.
            registry.addAlias("Filter Gain", doubleFloatWord);
            const std::string decl = "F" + std::to_string(k) + "Gain|Filter " + std::to_string(k) + " Gain";
            registry.add(10, 10, decl, "", &values[7 + k], Linear, 0.0f, 50.0f, &dirty);
        }
        // An alias that shadows the id of another record.
        registry.addAlias("Vol", nullptr);
        registry.add(10, 10, "Pan|Panorama", "", &values[10], Linear, 0.0f, 1.0f, &dirty);
        values[11] = 4.0f;
        registry.add(10, 10, "Steps|Step Count", "", &values[11], Stepped, 6.0f, 5.0f, &dirty);
        registry.add(10, 10, "MM0SRC", "", &values[12], Stepped, 2.0f, 2.0f, &dirty);
        registry.records.back().setItems(" |EG0|EG1|LFO0|KBD0");
        registry.add(10, 10, "MM0AMT1", "", &values[13], Linear, 0.0f, 127.0f, &dirty);
        registry.add(10, 10, "MM0DST1", "", &values[14], Stepped, 2.0f, 2.0f, &dirty);
        registry.records.back().setItems(" |O0-AMP|O0-PITCH|O1-AMP|O1-PITCH");
        registry.add(-1, -1, "GLC", "", &values[15], Linear, 500.0f, 1000.0f, nullptr).keepOnPresetLoad = 1;
        registry.finishRegistration();
    }
    // Records hold pointers into values and dirty, so a copy would leave its registry pointing at
    // the original's storage.
    TestRegistry(const TestRegistry&) = delete;
    TestRegistry& operator=(const TestRegistry&) = delete;

    int32_t size() const { return registry.size(); }
    // Indexes values by registry index, which works only because record i was added with
    // &values[i].
    float& at(const char* id) { return values[static_cast<size_t>(registry.indexOf(id))]; }
    std::vector<float> snapshot() const {
        std::vector<float> out;
        for (const ParameterRecord& record : registry.records) out.push_back(record.getPlain());
        return out;
    }
};

// Builds chunks by hand: stamp, identifier list, name field, value words, extension blocks.
struct ChunkBuilder {
    std::vector<uint8_t> bytes;

    // The stamp is author, product, version and a padded tail, cut to kChunkStampSize bytes.
    // version defaults to the current one.
    explicit ChunkBuilder(const char* version = kChunkVersionCurrent) {
        std::string stamp = std::string(kChunkAuthor) + kChunkProduct + version + "Program#########";
        bytes.assign(stamp.begin(), stamp.begin() + kChunkStampSize);
    }
    // Appends w as four big-endian bytes.
    ChunkBuilder& word(uint32_t w) {
        const size_t at = bytes.size();
        bytes.resize(at + 4);
        writeWordBE(bytes.data() + at, w);
        return *this;
    }
    ChunkBuilder& floatWord(float f) {
        uint32_t w;
        std::memcpy(&w, &f, sizeof w);
        return word(w);
    }
    ChunkBuilder& text(const std::string& t) {
        bytes.insert(bytes.end(), t.begin(), t.end());
        bytes.push_back(0);
        return *this;
    }
    // Writes t into a zero-filled field of exactly field bytes. A name as long as the field gets
    // no NUL, and a longer one is cut.
    ChunkBuilder& name(const std::string& t, size_t field) {
        const size_t at = bytes.size();
        bytes.resize(at + field, 0);
        std::memcpy(bytes.data() + at, t.data(), t.size() < field ? t.size() : field);
        return *this;
    }
    // An extension block: the tag text with its NUL, the big-endian payload length, then the
    // payload.
    ChunkBuilder& block(const std::string& tag, const std::string& payload) {
        text(tag);
        word(static_cast<uint32_t>(payload.size()));
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return *this;
    }
};

}  // namespace statetest
