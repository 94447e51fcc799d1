/*
 * Loads a standard MIDI file with libsmf and keeps its channel messages as events stamped with a
 * frame at the render rate. It then drives the plug-in host one block at a time: it sets the
 * host's time information from the file's tempo map, queues the events that fall before the
 * block's end, sends them, processes the block and writes it interleaved to a stereo 32-bit float
 * WAV file through libsndfile. The result counts frames and sent events and keeps the largest
 * absolute sample.
 */
#include "host/midi_render.h"

#include <smf.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

#include "host/plugin_host.h"

namespace {

// Used when the file has no usable tempo event at the asked time.
constexpr double kDefaultMicrosecondsPerQuarter = 500000.0;  // 120 beats per minute
constexpr double kMicrosecondsPerMinute = 60.0e6;
constexpr double kMicrosecondsPerSecond = 1.0e6;
// Status bytes 0x80 up to 0xEF are channel messages; 0xF0 and above are system messages, which are
// skipped.
constexpr uint8_t kFirstStatus = 0x80;
constexpr uint8_t kFirstSystemStatus = 0xF0;

// The frame counts from the file's start at the render rate; bytes past the message's length stay
// zero because it is value-initialised.
struct TimedMidi {
    int64_t frame;
    uint8_t bytes[3];
};

struct SmfDeleter {
    void operator()(smf_t* smf) const { smf_delete(smf); }
};

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};

// Quarter-note position and tempo at a time in seconds, from the file's tempo map.
void musicalTimeAt(const smf_t* smf, double seconds, double& quarterNotes, double& bpm) {
    // Position is the last tempo change's pulses over ppqn plus the seconds since that change at
    // its tempo. Example: a change at pulse 960, 2.0 s, 600000 µs per quarter, ppqn 480: at 3.0 s
    // that gives 2 + 1.0e6 / 600000 = 3.667 quarters at 100 bpm. Without a positive ppqn, no tempo
    // is looked up and the default 120 bpm applies from time zero.
    const smf_tempo_t* tempo = smf->ppqn > 0 ? smf_get_tempo_by_seconds(smf, seconds) : nullptr;
    const double ppqn = smf->ppqn > 0 ? smf->ppqn : 1.0;
    double microsPerQuarter = kDefaultMicrosecondsPerQuarter;
    double startPulses = 0.0;
    double startSeconds = 0.0;
    if (tempo && tempo->microseconds_per_quarter_note > 0) {
        microsPerQuarter = tempo->microseconds_per_quarter_note;
        startPulses = tempo->time_pulses;
        startSeconds = tempo->time_seconds;
    }
    quarterNotes = startPulses / ppqn + (seconds - startSeconds) * kMicrosecondsPerSecond / microsPerQuarter;
    bpm = kMicrosecondsPerMinute / microsPerQuarter;
}

}  // namespace

RenderResult renderMidiFileToWav(PluginHost& host, const std::string& midiPath, const std::string& wavPath,
                                 const RenderOptions& options) {
    RenderResult result;
    if (options.sampleRate <= 0.0f || options.blockSize <= 0) {
        result.error = "sample rate and block size must be above 0";
        return result;
    }
    std::unique_ptr<smf_t, SmfDeleter> smf(smf_load(midiPath.c_str()));
    if (!smf) {
        result.error = "cannot read MIDI file " + midiPath;
        return result;
    }

    // Channel messages only: meta events and SysEx are not sent.
    std::vector<TimedMidi> events;
    // Every event, meta and SysEx included, moves the end, so the tail is counted from the file's
    // last event of any kind.
    double lastSeconds = 0.0;
    while (smf_event_t* event = smf_get_next_event(smf.get())) {
        lastSeconds = std::max(lastSeconds, event->time_seconds);
        if (smf_event_is_metadata(event) || smf_event_is_sysex(event))
            continue;
        const int length = event->midi_buffer_length;
        // TimedMidi holds three bytes; longer or empty messages are dropped.
        if (length < 1 || length > 3)
            continue;
        const uint8_t status = event->midi_buffer[0];
        if (status < kFirstStatus || status >= kFirstSystemStatus)
            continue;
        TimedMidi timed{};
        // Rounded to the nearest frame: 0.5 s at 44100 Hz is frame 22050.
        timed.frame = std::llround(event->time_seconds * options.sampleRate);
        for (int i = 0; i < length; ++i)
            timed.bytes[i] = event->midi_buffer[i];
        events.push_back(timed);
    }
    // A negative tail counts as none. Example: last event at 2.0 s, tail 1.0 s, 44100 Hz: 132300
    // frames.
    const int64_t totalFrames =
        std::llround((lastSeconds + std::max(options.tailSeconds, 0.0)) * options.sampleRate);

    SF_INFO info{};
    info.samplerate = static_cast<int>(std::lround(options.sampleRate));
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    std::unique_ptr<SNDFILE, SndfileCloser> out(sf_open(wavPath.c_str(), SFM_WRITE, &info));
    if (!out) {
        // With a null handle, sf_strerror reports the error of the failed open.
        result.error = "cannot write WAV file " + wavPath + ": " + sf_strerror(nullptr);
        return result;
    }

    // A running host is not restarted; event frames and time information still use the options'
    // rate.
    if (!host.isRunning())
        host.start(options.sampleRate, options.blockSize);
    std::vector<float> left(static_cast<size_t>(options.blockSize));
    std::vector<float> right(static_cast<size_t>(options.blockSize));
    std::vector<float> interleaved(static_cast<size_t>(options.blockSize) * 2);
    size_t next = 0;
    // The last block may be shorter: 132300 frames in blocks of 512 are 258 full blocks and one of
    // 204.
    for (int64_t position = 0; position < totalFrames; position += options.blockSize) {
        const int32_t frames = static_cast<int32_t>(std::min<int64_t>(options.blockSize, totalFrames - position));
        double quarterNotes = 0.0;
        double bpm = 0.0;
        musicalTimeAt(smf.get(), static_cast<double>(position) / options.sampleRate, quarterNotes, bpm);
        VstTimeInfo& time = host.timeInfo();
        time.samplePos = static_cast<double>(position);
        time.ppqPos = quarterNotes;
        time.tempo = bpm;
        // Events are taken in file order up to the host's queue limit; those left over wait for a
        // later block, where their offset is clamped to 0 so they play at that block's start.
        while (next < events.size() && events[next].frame < position + frames &&
               host.pendingEventCount() < PluginHost::kMaxEvents) {
            const TimedMidi& event = events[next++];
            const int32_t offset = static_cast<int32_t>(std::max<int64_t>(event.frame - position, 0));
            host.addMidiEvent(offset, event.bytes[0], event.bytes[1], event.bytes[2]);
            ++result.events;
        }
        // Events are handed over before processing so the plug-in applies them within this block.
        host.sendEvents();
        host.processReplacing(left.data(), right.data(), frames);
        for (int32_t i = 0; i < frames; ++i) {
            interleaved[2 * static_cast<size_t>(i)] = left[static_cast<size_t>(i)];
            interleaved[2 * static_cast<size_t>(i) + 1] = right[static_cast<size_t>(i)];
            result.peak = std::max({result.peak, std::fabs(left[static_cast<size_t>(i)]),
                                    std::fabs(right[static_cast<size_t>(i)])});
        }
        // A short write ends the render with ok still false; frames already written stay in the
        // file.
        if (sf_writef_float(out.get(), interleaved.data(), frames) != frames) {
            result.error = "cannot write WAV file " + wavPath + ": " + sf_strerror(out.get());
            return result;
        }
        result.frames += frames;
    }
    result.ok = true;
    return result;
}
