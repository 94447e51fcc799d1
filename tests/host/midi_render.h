#pragma once
// Renders a standard MIDI file through a hosted plug-in into a stereo WAV file (32-bit float samples).
// Events are delivered in the block they fall into, at their frame offset; the host's time information
// follows the file's tempo map.

#include <cstdint>
#include <string>

class PluginHost;

struct RenderOptions {
    float sampleRate = 44100.0f;
    int32_t blockSize = 512;
    double tailSeconds = 1.0;  // rendered after the last event
};

struct RenderResult {
    bool ok = false;
    std::string error;
    int64_t frames = 0;
    int32_t events = 0;  // MIDI events sent
    float peak = 0.0f;   // largest absolute sample
};

// Starts the host (when it is not running yet) with the options' rate and block size.
RenderResult renderMidiFileToWav(PluginHost& host, const std::string& midiPath, const std::string& wavPath,
                                 const RenderOptions& options);
