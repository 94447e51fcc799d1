#pragma once
// One synthesizer parameter as the host, the editor and the program chunk see it.
//
// A record does not own its value: it points at the 32-bit float inside the engine (or a component's
// settings block) that the sound code reads, and maps it to and from the host's normalized 0..1 range
// through one of four curves.
//
// Thread: records are built on the constructing thread; afterwards texts, items, curve and range are
// read-only and may be read from any thread. Values are written by the host/editor threads and read by
// the audio thread without a lock: every write is one aligned float store followed by one flag byte store.
// A write of the value already held (the same bits) stores nothing and leaves the flag alone.

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// How a parameter maps normalized values to plain values.
enum CurveKind : int32_t {
    Linear = 0,
    Exponential = 1,
    Cubic = 2,
    Stepped = 3,
};

// Case-insensitive CRC-32 (reflected 0xEDB88320, start 0, no final inversion, 'A'..'Z' folded to lower
// case). A null or empty text gives 0. Thread: any.
uint32_t hashName(const char* text);
inline uint32_t hashName(const std::string& text) { return hashName(text.c_str()); }

// One value item of a list parameter.
struct ParamItem {
    std::string name;   // identifies the item in stored chunks (through nameCrc)
    std::string label;  // the text shown; equal to name until setItemLabels replaces it
    uint32_t nameCrc = 0;
    uint32_t aliasCrc = 0;  // hashName of an older name; 0 when none
    // hashName of the name in the system's ANSI code page, as programs stored it that listed files
    // through the ANSI interface of Windows; 0 when that form is the name itself (see osAnsiName).
    uint32_t ansiCrc = 0;

    explicit ParamItem(const std::string& text);
};

// Splits an item text "A|B|C" into its pieces: every piece followed by a bar counts (also an empty one),
// the piece after the last bar only when it is not empty. "A|B|" has two pieces, "A||B" three.
std::vector<std::string> splitItemText(const std::string& text);

// Converts a stored 32-bit chunk word into the word to apply (older value encodings).
using ChunkWordConverter = uint32_t (*)(uint32_t word);

class ParameterRecord {
public:
    // declaration: "id", "id|name" or "id|name|alternative name". The float behind target must be valid:
    // the constructor clamps it into the curve's range and takes the result as the default value.
    ParameterRecord(int32_t width, int32_t height, const std::string& declaration, const std::string& unit,
                    float* target, int32_t curve, float centre, float halfRange, uint8_t* dirtyFlag);

    const std::string& getId() const { return id; }
    const std::string& getName() const { return name; }
    const std::string& getAltName() const { return altName; }
    const std::string& getUnit() const { return unit; }

    // Host texts: at most 8 characters, buffer of at least 9 bytes, position 8 always NUL.
    void getIdText(char* buffer) const;
    void getUnitText(char* buffer) const;
    void getDisplayText(char* buffer) const;
    // The value as the editor shows it (item label, order labels or number).
    void writeValueText(std::ostream& out) const;
    std::string valueText() const;

    float getPlain() const { return *target; }
    float toNormalized(float plain) const;
    float getNormalized() const { return toNormalized(*target); }
    float toPlain(float normalized) const;
    void setNormalized(float normalized);
    void setPlain(float plain);
    // The value setPlain(plain) stores. Thread: any.
    float plainFor(float plain) const;
    // Stores a value that plainFor made (a chunk load's final value). Thread: editor/host.
    void storePlain(float plain);
    float getDefaultPlain() const { return defaultValue; }
    float getDefaultNormalized() const { return toNormalized(defaultValue); }
    void resetToDefault(bool force);

    void setItems(const std::string& text);
    void setItemAliases(const std::string& text);
    void setItemLabels(const std::string& text);
    // The items of another record, labels and hashes included: what the same setItems (and
    // setItemAliases, setItemLabels) calls gave it, without splitting and hashing the texts again.
    void copyItems(const ParameterRecord& other);
    uint32_t getItemCount() const { return static_cast<uint32_t>(items.size()); }
    bool hasItems() const { return !items.empty(); }
    const char* getItemText(uint32_t index) const;
    const char* getItemName(uint32_t index) const;
    bool takeItemsChanged();

    uint32_t getChunkWord() const;
    // Sets the value from a stored word; false when the word was not resolved (the value may still have
    // been taken, see the first-letter rule).
    bool applyChunkWord(uint32_t word, bool force);
    // What applyChunkWord does without storing: the value it would store goes to plain (left alone when
    // the record keeps its value on a preset load); returns whether the word was resolved.
    bool chunkWordValue(uint32_t word, bool force, float& plain) const;

    // Fields, in declared order.
    int32_t width;
    int32_t height;
    uint8_t itemsChanged = 0;
    uint8_t stepArrows = 1;
    uint8_t choiceFlag = 0;
    std::string id;
    uint32_t idCrc = 0;
    std::string name;
    std::string altName;
    std::string unit;
    std::vector<ParamItem> items;
    uint8_t isTabSelector = 0;
    uint8_t isPermutation = 0;
    float* target;
    int32_t curve;
    float centre;
    float halfRange;
    uint8_t* dirtyFlag;
    uint8_t keepOnPresetLoad = 0;
    float defaultValue = 0.0f;

private:
    void store(float plain);
};
