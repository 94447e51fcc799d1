#pragma once
// A phrase of a standard MIDI file played through a hosted plug-in, without outside libraries, so that
// the end-to-end runner builds on every system: a small reader of MIDI files (format 0 and 1, pulses
// per quarter note), block rendering with the events at their frame offsets and the host's time
// information following the file's tempo map, float WAV files, and the residual of two renders.

#include <cstdint>
#include <string>
#include <vector>

#include "host/midi_render.h"

class PluginHost;

struct MidiPhrase {
    struct Event {
        double seconds = 0.0;
        uint8_t bytes[3] = {0, 0, 0};
    };
    struct Tempo {
        double pulses = 0.0;
        double seconds = 0.0;
        double microsPerQuarter = 500000.0;
    };
    std::vector<Event> events;  // channel messages only, in time order
    std::vector<Tempo> tempos;  // starts with the tempo at pulse 0
    double pulsesPerQuarter = 480.0;
    double lastSeconds = 0.0;   // of the last event of any kind (the end of track too)

    // Quarter-note position and tempo at a time in seconds.
    void musicalTimeAt(double seconds, double& quarterNotes, double& bpm) const;
};

// Reads a MIDI file. False with error set when the file is missing or malformed.
bool readMidiFile(const std::string& path, MidiPhrase& phrase, std::string& error);
// The same from bytes.
bool parseMidiFile(const std::vector<uint8_t>& bytes, MidiPhrase& phrase, std::string& error);

// Plays a phrase block by block; several players may drive several hosts in turns.
class PhrasePlayer {
public:
    PhrasePlayer(const MidiPhrase& phrase, const RenderOptions& options);
    bool done() const { return position >= totalFrames; }
    int64_t frames() const { return totalFrames; }
    // Starts the host when it is not running, sends the events of the next block and renders it,
    // appending interleaved stereo frames to out.
    void renderNext(PluginHost& host, std::vector<float>& out);

private:
    const MidiPhrase& phrase;
    RenderOptions options;
    int64_t totalFrames = 0;
    int64_t position = 0;
    size_t next = 0;
    std::vector<float> left, right;
};

// The whole phrase through host: interleaved stereo frames.
std::vector<float> renderPhrase(PluginHost& host, const MidiPhrase& phrase, const RenderOptions& options);

// Stereo 32-bit float WAV files. read accepts any chunk order and skips unknown chunks.
bool writeStereoWav(const std::string& path, const std::vector<float>& interleaved, int32_t sampleRate);
bool readStereoWav(const std::string& path, std::vector<float>& interleaved, int32_t& sampleRate);

// Level of (test - reference) against the reference, in dB (both RMS over the reference's length; a
// length mismatch counts the missing samples as differences). -inf for identical signals, +inf for a
// silent reference with a non-silent test.
double residualDb(const std::vector<float>& test, const std::vector<float>& reference);
