// Writes the short MIDI phrase that scripts/demo.sh renders (tests/data/demo.mid): a standard MIDI file
// of format 0 at 120 beats per minute, a rising line and a closing chord, about four seconds long.
//
//   make_demo_midi <output.mid>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int kTicksPerQuarter = 480;
constexpr uint32_t kMicrosecondsPerQuarter = 500000;  // 120 beats per minute
constexpr uint8_t kVelocity = 100;
constexpr uint8_t kChannel = 0;
constexpr uint8_t kNoteOn = 0x90;
constexpr uint8_t kNoteOff = 0x80;

struct Event {
    uint32_t tick;
    std::vector<uint8_t> bytes;
};

struct Note {
    uint8_t key;
    uint32_t start;   // ticks
    uint32_t length;  // ticks
};

void putVariableLength(std::vector<uint8_t>& out, uint32_t value) {
    uint8_t groups[5];
    int count = 0;
    do {
        groups[count++] = static_cast<uint8_t>(value & 0x7F);
        value >>= 7;
    } while (value != 0);
    while (count > 1) out.push_back(static_cast<uint8_t>(groups[--count] | 0x80));
    out.push_back(groups[0]);
}

void putBigEndian(std::vector<uint8_t>& out, uint32_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

std::vector<uint8_t> buildFile() {
    constexpr uint32_t q = kTicksPerQuarter;
    const std::vector<Note> notes = {
        // rising line: C4 E4 G4 C5 as quarters, B4 D5 as eighths, then C5 held
        {60, 0 * q, q}, {64, 1 * q, q}, {67, 2 * q, q}, {72, 3 * q, q},
        {71, 4 * q, q / 2}, {74, 4 * q + q / 2, q / 2}, {72, 5 * q, q},
        // closing chord: C3 G3 E4 G4 C5 for two beats
        {48, 6 * q, 2 * q}, {55, 6 * q, 2 * q}, {64, 6 * q, 2 * q}, {67, 6 * q, 2 * q}, {72, 6 * q, 2 * q},
    };

    std::vector<Event> events;
    events.push_back({0, {0xFF, 0x03, 17, 'K', 'u', 't', 'r', 'e', 'm', ' ', 'T', 'a', 'v', 'r', 'o', ' ',
                          'd', 'e', 'm', 'o'}});
    events.push_back({0, {0xFF, 0x51, 0x03, static_cast<uint8_t>(kMicrosecondsPerQuarter >> 16),
                          static_cast<uint8_t>(kMicrosecondsPerQuarter >> 8),
                          static_cast<uint8_t>(kMicrosecondsPerQuarter)}});
    events.push_back({0, {0xFF, 0x58, 0x04, 4, 2, 24, 8}});  // 4/4
    for (const Note& n : notes) {
        events.push_back({n.start, {static_cast<uint8_t>(kNoteOn | kChannel), n.key, kVelocity}});
        events.push_back({n.start + n.length, {static_cast<uint8_t>(kNoteOff | kChannel), n.key, 0}});
    }
    // Time order; at one tick, note-offs before note-ons so a repeated key is released first.
    std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
        if (a.tick != b.tick) return a.tick < b.tick;
        const bool aOff = (a.bytes[0] & 0xF0) == kNoteOff;
        const bool bOff = (b.bytes[0] & 0xF0) == kNoteOff;
        return aOff && !bOff;
    });

    std::vector<uint8_t> track;
    uint32_t last = 0;
    for (const Event& e : events) {
        putVariableLength(track, e.tick - last);
        last = e.tick;
        track.insert(track.end(), e.bytes.begin(), e.bytes.end());
    }
    putVariableLength(track, q);  // one beat of room for release tails before the end
    track.insert(track.end(), {0xFF, 0x2F, 0x00});

    std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
    putBigEndian(file, 6, 4);
    putBigEndian(file, 0, 2);  // format 0
    putBigEndian(file, 1, 2);  // one track
    putBigEndian(file, kTicksPerQuarter, 2);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    putBigEndian(file, static_cast<uint32_t>(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <output.mid>\n", argv[0]);
        return 2;
    }
    const std::vector<uint8_t> file = buildFile();
    FILE* out = std::fopen(argv[1], "wb");
    if (out == nullptr) {
        std::perror(argv[1]);
        return 1;
    }
    const bool ok = std::fwrite(file.data(), 1, file.size(), out) == file.size();
    if (std::fclose(out) != 0 || !ok) {
        std::fprintf(stderr, "%s: write failed\n", argv[1]);
        return 1;
    }
    return 0;
}
