/*
 * Turns a standard MIDI file into a MidiPhrase and plays it through a PluginHost. parseMidiFile
 * reads every MTrk chunk with TrackReader into one list of pulse-stamped RawEvents, sorts them by
 * pulse, then walks them once to build the tempo map and convert each channel message to seconds.
 * PhrasePlayer cuts the phrase into blocks; for each block it sets the host's time information
 * from musicalTimeAt and sends the block's events at frame offsets before rendering. The WAV
 * writer and reader handle only 2-channel 32-bit float files, and residualDb compares two
 * interleaved renders.
 */
#include "host/phrase_render.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "host/plugin_host.h"
#include "os/os.h"

namespace {

constexpr double kMicrosecondsPerSecond = 1.0e6;
constexpr double kMicrosecondsPerMinute = 60.0e6;
// Size caps for readWholeFile: 16 MiB for MIDI files and 256 MiB for WAV files.
constexpr size_t kMaxMidiFileBytes = 16u << 20;
constexpr size_t kMaxWavBytes = 256u << 20;

struct FileCloser {
    // unique_ptr never calls its deleter on a null pointer, so fclose only ever gets a file that
    // was opened.
    void operator()(FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Appends the file in 64 KiB pieces to bytes, without clearing it first. Returns false when the
// file cannot be opened or when the total would pass limit, so an oversized file is rejected
// before it is all in memory.
bool readWholeFile(const std::string& path, std::vector<uint8_t>& bytes, size_t limit) {
    File file(osOpenFile(path, "rb"));
    if (!file) return false;
    uint8_t buffer[65536];
    size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) {
        if (bytes.size() + got > limit) return false;
        bytes.insert(bytes.end(), buffer, buffer + got);
    }
    return true;
}

// Most significant byte first, e.g. {0x00, 0x00, 0x01, 0xE0} gives 480.
uint32_t bigEndian(const uint8_t* p, int count) {
    uint32_t value = 0;
    for (int i = 0; i < count; ++i) value = value << 8 | p[i];
    return value;
}

// Least significant byte first, e.g. {0x44, 0xAC, 0x00, 0x00} gives 44100.
uint32_t littleEndian(const uint8_t* p, int count) {
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | p[i];
    return value;
}

// A track's events before the tempo map turns pulses into seconds.
struct RawEvent {
    // Absolute position from the start of the track: the sum of all delta times so far.
    uint64_t pulses;
    bool tempo;  // a tempo change: bytes 0..2 hold the microseconds per quarter note
    bool channel;
    // For a channel message: status, first data byte, second data byte (0 for messages with one
    // data byte).
    uint8_t bytes[3];
};

class TrackReader {
public:
    TrackReader(const uint8_t* data, size_t size) : data(data), size(size) {}

    // Appends the track's tempo and channel events to out and raises endPulses to the track's last
    // pulse. It stops at end of track (0x2F) or at the end of the data. Only channel messages set
    // running, so a data byte where a status byte is expected repeats the last channel status.
    bool read(std::vector<RawEvent>& out, uint64_t& endPulses, std::string& error) {
        uint64_t pulses = 0;
        uint8_t running = 0;
        while (at < size) {
            uint32_t delta = 0;
            if (!variableLength(delta)) return fail(error, "bad delta time");
            pulses += delta;
            endPulses = std::max(endPulses, pulses);
            // A delta time must be followed by at least one status or data byte.
            if (at >= size) return fail(error, "event cut short");
            uint8_t status = data[at];
            if (status >= 0x80) {
                ++at;
            } else if (running == 0) {
                return fail(error, "data byte without status");
            } else {
                status = running;
            }
            if (status == 0xFF) {
                if (at >= size) return fail(error, "meta event cut short");
                const uint8_t type = data[at++];
                uint32_t length = 0;
                // variableLength leaves at no greater than size, so size - at cannot wrap; the
                // check keeps the skip inside the track.
                if (!variableLength(length) || length > size - at) return fail(error, "meta event cut short");
                // Only a set-tempo meta event with exactly three bytes is kept; every other meta
                // event is skipped by its length.
                if (type == 0x51 && length == 3) {
                    RawEvent event{pulses, true, false, {data[at], data[at + 1], data[at + 2]}};
                    out.push_back(event);
                }
                at += length;
                // Bytes after the end-of-track event are ignored.
                if (type == 0x2F) return true;
            } else if (status == 0xF0 || status == 0xF7) {
                uint32_t length = 0;
                if (!variableLength(length) || length > size - at) return fail(error, "SysEx cut short");
                at += length;
            } else if (status >= 0xF0) {
                // Reached for status bytes 0xF1 to 0xFE, which are not valid events in a track.
                return fail(error, "system message in a file");
            } else {
                running = status;
                // Program change (0xCn) and channel pressure (0xDn) carry one data byte; every
                // other channel message carries two.
                const size_t dataBytes = (status & 0xF0) == 0xC0 || (status & 0xF0) == 0xD0 ? 1 : 2;
                if (dataBytes > size - at) return fail(error, "channel message cut short");
                RawEvent event{pulses, false, true, {status, data[at], dataBytes == 2 ? data[at + 1] : uint8_t{0}}};
                out.push_back(event);
                at += dataBytes;
            }
        }
        return true;
    }

private:
    static bool fail(std::string& error, const char* text) {
        error = text;
        return false;
    }
    // Reads up to four bytes of seven bits each, high bits first; a clear top bit ends the number.
    // Example: 0x81 0x00 gives 1 << 7 | 0 = 128. Fails if the data ends first or if the fourth
    // byte still has its top bit set.
    bool variableLength(uint32_t& value) {
        value = 0;
        for (int i = 0; i < 4; ++i) {
            if (at >= size) return false;
            const uint8_t byte = data[at++];
            value = value << 7 | (byte & 0x7F);
            if ((byte & 0x80) == 0) return true;
        }
        return false;
    }

    const uint8_t* data;
    size_t size;
    size_t at = 0;
};

}  // namespace

// Uses the last tempo change at or before seconds; the tempos are in time order. Example: one
// tempo at pulse 0, 0 s, 500000 µs per quarter; at 1.5 s, quarterNotes = 0 + 1.5e6 / 500000 = 3
// and bpm = 60e6 / 500000 = 120.
void MidiPhrase::musicalTimeAt(double seconds, double& quarterNotes, double& bpm) const {
    Tempo tempo;
    for (const Tempo& change : tempos) {
        if (change.seconds <= seconds) tempo = change;
    }
    quarterNotes = tempo.pulses / pulsesPerQuarter +
                   (seconds - tempo.seconds) * kMicrosecondsPerSecond / tempo.microsPerQuarter;
    bpm = kMicrosecondsPerMinute / tempo.microsPerQuarter;
}

bool readMidiFile(const std::string& path, MidiPhrase& phrase, std::string& error) {
    std::vector<uint8_t> bytes;
    if (!readWholeFile(path, bytes, kMaxMidiFileBytes)) {
        error = "cannot read MIDI file " + path;
        return false;
    }
    if (!parseMidiFile(bytes, phrase, error)) {
        error = path + ": " + error;
        return false;
    }
    return true;
}

bool parseMidiFile(const std::vector<uint8_t>& bytes, MidiPhrase& phrase, std::string& error) {
    // Resets phrase so that nothing from an earlier parse remains, even when this one fails.
    phrase = MidiPhrase();
    const uint8_t* data = bytes.data();
    const size_t size = bytes.size();
    // Needs the 14-byte header, the MThd tag and a header length of at least 6 for format, track
    // count and division.
    if (size < 14 || std::memcmp(data, "MThd", 4) != 0 || bigEndian(data + 4, 4) < 6) {
        error = "not a MIDI file";
        return false;
    }
    const uint32_t headerLength = bigEndian(data + 4, 4);
    const uint32_t format = bigEndian(data + 8, 2);
    const uint32_t division = bigEndian(data + 12, 2);
    // A division with bit 15 set is SMPTE timing, which is rejected along with format 2 and a zero
    // division.
    if (format > 1 || division == 0 || division >= 0x8000) {
        error = "only format 0 and 1 files timed in pulses per quarter note are read";
        return false;
    }
    phrase.pulsesPerQuarter = division;

    std::vector<RawEvent> raw;
    uint64_t endPulses = 0;
    // Starts after the header's stated length, so any extra header bytes are skipped.
    size_t at = 8 + static_cast<size_t>(headerLength);
    // Non-MTrk chunks are skipped by their length; fewer than 8 trailing bytes end the loop.
    while (at < size && size - at >= 8) {
        const uint32_t length = bigEndian(data + at + 4, 4);
        if (length > size - at - 8) {
            error = "chunk cut short";
            return false;
        }
        if (std::memcmp(data + at, "MTrk", 4) == 0) {
            TrackReader track(data + at + 8, length);
            if (!track.read(raw, endPulses, error)) return false;
        }
        at += 8 + static_cast<size_t>(length);
    }
    // Tracks one after the other, then in time order: events of one time keep their track order.
    std::stable_sort(raw.begin(), raw.end(),
                     [](const RawEvent& a, const RawEvent& b) { return a.pulses < b.pulses; });

    // The default tempo at pulse 0 applies until the file changes it.
    phrase.tempos.push_back(MidiPhrase::Tempo());
    // Converts using the latest tempo in the map. This is valid because raw is sorted by pulse, so
    // every change before the event is already in the map. Example: 480 pulses per quarter at
    // 500000 µs, pulse 960 gives 960 × 500000 / (480 × 1e6) = 1.0 s.
    auto secondsAt = [&phrase](uint64_t pulses) {
        const MidiPhrase::Tempo& tempo = phrase.tempos.back();
        return tempo.seconds + (static_cast<double>(pulses) - tempo.pulses) * tempo.microsPerQuarter /
                                   (phrase.pulsesPerQuarter * kMicrosecondsPerSecond);
    };
    for (const RawEvent& event : raw) {
        const double seconds = secondsAt(event.pulses);
        if (event.tempo) {
            const uint32_t micros = bigEndian(event.bytes, 3);
            // A zero tempo would divide by zero in musicalTimeAt, so it is dropped.
            if (micros == 0) continue;
            MidiPhrase::Tempo tempo{static_cast<double>(event.pulses), seconds, static_cast<double>(micros)};
            // Several changes at one pulse leave only the last, so the map's pulses strictly
            // increase.
            if (phrase.tempos.back().pulses == tempo.pulses)
                phrase.tempos.back() = tempo;
            else
                phrase.tempos.push_back(tempo);
        } else if (event.channel) {
            MidiPhrase::Event out;
            out.seconds = seconds;
            std::memcpy(out.bytes, event.bytes, 3);
            phrase.events.push_back(out);
        }
    }
    // endPulses covers every event of every track, end-of-track included, so a trailing rest
    // counts toward the length.
    phrase.lastSeconds = secondsAt(endPulses);
    return true;
}

PhrasePlayer::PhrasePlayer(const MidiPhrase& phrase, const RenderOptions& options)
    : phrase(phrase),
      options(options),
      left(static_cast<size_t>(std::max(options.blockSize, 1))),
      right(static_cast<size_t>(std::max(options.blockSize, 1))) {
    // Length in frames is the phrase plus a non-negative tail. Example: 2.0 s + 1.0 s at 44100 Hz
    // gives 132300. The buffers get at least one sample so that data() is usable even for a zero
    // block size.
    totalFrames = std::llround((phrase.lastSeconds + std::max(options.tailSeconds, 0.0)) * options.sampleRate);
}

void PhrasePlayer::renderNext(PluginHost& host, std::vector<float>& out) {
    if (done()) return;
    if (!host.isRunning()) host.start(options.sampleRate, options.blockSize);
    // Every block is full except possibly the last, which takes only the remaining frames.
    const int32_t frames = static_cast<int32_t>(std::min<int64_t>(options.blockSize, totalFrames - position));
    double quarterNotes = 0.0;
    double bpm = 0.0;
    phrase.musicalTimeAt(static_cast<double>(position) / options.sampleRate, quarterNotes, bpm);
    VstTimeInfo& time = host.timeInfo();
    time.samplePos = static_cast<double>(position);
    time.ppqPos = quarterNotes;
    time.tempo = bpm;
    // Sends each event whose rounded frame falls before the block's end, until the host holds
    // kMaxEvents. Events left over go in the next block at offset 0, as the clamp below shows.
    // Example: at 44100 Hz, an event at 0.02 s is frame 882; the block starting at 512 sends it at
    // offset 370.
    while (next < phrase.events.size() && host.pendingEventCount() < PluginHost::kMaxEvents) {
        const MidiPhrase::Event& event = phrase.events[next];
        const int64_t frame = std::llround(event.seconds * options.sampleRate);
        if (frame >= position + frames) break;
        host.addMidiEvent(static_cast<int32_t>(std::max<int64_t>(frame - position, 0)), event.bytes[0],
                          event.bytes[1], event.bytes[2]);
        ++next;
    }
    // Sent even when empty, then the block is rendered into the two channel buffers and appended
    // interleaved, left then right.
    host.sendEvents();
    host.processReplacing(left.data(), right.data(), frames);
    for (int32_t i = 0; i < frames; ++i) {
        out.push_back(left[static_cast<size_t>(i)]);
        out.push_back(right[static_cast<size_t>(i)]);
    }
    position += frames;
}

std::vector<float> renderPhrase(PluginHost& host, const MidiPhrase& phrase, const RenderOptions& options) {
    PhrasePlayer player(phrase, options);
    std::vector<float> out;
    // Two floats per frame, so renderNext's push_backs do not reallocate.
    out.reserve(static_cast<size_t>(player.frames()) * 2);
    while (!player.done()) player.renderNext(host, out);
    return out;
}

bool writeStereoWav(const std::string& path, const std::vector<float>& interleaved, int32_t sampleRate) {
    File file(osOpenFile(path, "wb"));
    if (!file) return false;
    // RIFF size is this plus the 36 header bytes after the first 8.
    const uint32_t dataBytes = static_cast<uint32_t>(interleaved.size() * sizeof(float));
    uint8_t header[44];
    auto put = [&header](size_t at, uint32_t value, int count) {
        for (int i = 0; i < count; ++i) header[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
    };
    std::memcpy(header, "RIFF", 4);
    put(4, 36 + dataBytes, 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put(16, 16, 4);
    put(20, 3, 2);  // IEEE float
    put(22, 2, 2);
    put(24, static_cast<uint32_t>(sampleRate), 4);
    // Byte rate and block align are for 2 channels of 4-byte samples: rate × 8 and 8.
    put(28, static_cast<uint32_t>(sampleRate) * 8, 4);
    put(32, 8, 2);
    put(34, 32, 2);
    std::memcpy(header + 36, "data", 4);
    put(40, dataBytes, 4);
    if (std::fwrite(header, 1, sizeof header, file.get()) != sizeof header) return false;
    // Little-endian floats, as every machine this runs on stores them.
    return std::fwrite(interleaved.data(), sizeof(float), interleaved.size(), file.get()) == interleaved.size();
}

// Accepts only format 3, 2 channels, 32 bits. The fmt chunk must come before the data chunk, since
// formatOk is set only by a fmt chunk already passed. Reads the data chunk as whole floats (length
// / 4), stepping over the pad byte of odd-length chunks. Returns false when no data chunk follows.
bool readStereoWav(const std::string& path, std::vector<float>& interleaved, int32_t& sampleRate) {
    std::vector<uint8_t> bytes;
    if (!readWholeFile(path, bytes, kMaxWavBytes) || bytes.size() < 12 || std::memcmp(bytes.data(), "RIFF", 4) != 0 ||
        std::memcmp(bytes.data() + 8, "WAVE", 4) != 0)
        return false;
    bool formatOk = false;
    size_t at = 12;
    while (bytes.size() - at >= 8) {
        const uint8_t* chunk = bytes.data() + at;
        const uint32_t length = littleEndian(chunk + 4, 4);
        if (length > bytes.size() - at - 8) return false;
        if (std::memcmp(chunk, "fmt ", 4) == 0 && length >= 16) {
            formatOk = littleEndian(chunk + 8, 2) == 3 && littleEndian(chunk + 10, 2) == 2 &&
                       littleEndian(chunk + 22, 2) == 32;
            sampleRate = static_cast<int32_t>(littleEndian(chunk + 12, 4));
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!formatOk) return false;
            interleaved.resize(length / sizeof(float));
            std::memcpy(interleaved.data(), chunk + 8, interleaved.size() * sizeof(float));
            return true;
        }
        at += 8 + static_cast<size_t>(length) + (length & 1);
    }
    return false;
}

// A missing sample counts as 0. Example: reference {1, 1} and test {1, 0} give difference 1 and
// level 2, so 10 × log10(0.5) ≈ -3.0 dB.
double residualDb(const std::vector<float>& test, const std::vector<float>& reference) {
    double difference = 0.0;
    double level = 0.0;
    const size_t count = std::max(test.size(), reference.size());
    for (size_t i = 0; i < count; ++i) {
        const double r = i < reference.size() ? reference[i] : 0.0;
        const double t = i < test.size() ? test[i] : 0.0;
        difference += (t - r) * (t - r);
        level += r * r;
    }
    if (difference == 0.0) return -std::numeric_limits<double>::infinity();
    if (level == 0.0) return std::numeric_limits<double>::infinity();
    return 10.0 * std::log10(difference / level);
}
