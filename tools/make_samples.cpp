// Makes the shipped sample maps of data/samples: synthesized tones written as WAV files (with "smpl"
// loops over whole periods) and Ogg Vorbis files, and the zone files that play them.
//
//   make_samples <samples folder>
//
// Every tone is computed here; nothing is taken from elsewhere. Looped tones consist of partials that
// complete whole cycles over the loop length, and whatever decays at the start (the attack) has faded to
// exactly nothing before the loop begins, so the looped part repeats exactly and a held note never
// ticks; where the whole cycles move a partial off its note, the zone file's tune= puts the note back.

#include <vorbis/vorbisenc.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 44100;
constexpr double kTwoPi = 6.283185307179586;
constexpr int kOggSerial = 0x54617672;
constexpr float kOggQuality = 0.7f;  // high enough that a loop's two ends decode alike
constexpr int kOggBlock = 1024;
constexpr float kBrightLayerGain = 1.12f;  // +1 dB
// Every looped tone goes on past its loop end by this much: the player's interpolator and its resampled
// copies read a few frames beyond the loop end before they wrap, and find there the same waveform that
// follows the loop start instead of the end of the data.
constexpr double kLoopTailSeconds = 0.05;

double noteHz(double key) { return 8.175799 * std::pow(2.0, key / 12.0); }

// A mono or stereo signal, interleaved.
struct Tone {
    int channels = 1;
    std::vector<float> samples;
    int frames() const { return static_cast<int>(samples.size()) / channels; }
};

struct Partial {
    double ratio;      // of the fundamental
    double amplitude;  // steady state
    double attack;     // extra amplitude at the start, decaying
    double decay;      // seconds for the extra amplitude to fall by e
};

// Weight of the decaying attack part at time t: 1 up to half of steadyFrom, then a half cosine down to 0
// at steadyFrom, so that from there on only the steady partials sound. steadyFrom <= 0: no fade.
double attackWindow(double t, double steadyFrom) {
    if (steadyFrom <= 0.0 || t <= 0.5 * steadyFrom) return 1.0;
    if (t >= steadyFrom) return 0.0;
    return 0.5 + 0.5 * std::cos(kTwoPi * 0.5 * (t - 0.5 * steadyFrom) / (0.5 * steadyFrom));
}

// A tone whose steady part repeats exactly every loopSeconds from steadyFrom on: each partial's frequency
// is rounded to a whole number of cycles per loop. Returns the fundamental actually used.
double periodicTone(Tone& tone, double hz, const std::vector<Partial>& partials, double seconds,
                    double loopSeconds, double fadeIn, double detuneCycles = 0.0, double steadyFrom = 0.0) {
    const int frames = static_cast<int>(std::lround(seconds * kRate));
    tone.samples.assign(static_cast<size_t>(frames) * tone.channels, 0.0f);
    const double cyclesPerLoop = std::round(hz * loopSeconds);
    const double used = cyclesPerLoop / loopSeconds;
    double norm = 0.0;
    for (const Partial& p : partials)
        norm += p.amplitude + p.attack;
    for (int c = 0; c < tone.channels; ++c) {
        for (size_t k = 0; k < partials.size(); ++k) {
            const Partial& p = partials[k];
            // Stereo: the channels differ by a whole number of cycles per loop, which keeps the loop.
            const double spread = tone.channels == 2 ? (c == 0 ? -detuneCycles : detuneCycles) * (k % 3) : 0.0;
            const double cycles = std::round(cyclesPerLoop * p.ratio) + spread;
            const double f = cycles / loopSeconds;
            if (f >= kRate * 0.45)
                continue;
            const double phase = 0.37 * k + 1.1 * c;
            for (int i = 0; i < frames; ++i) {
                const double t = double(i) / kRate;
                const double a = p.amplitude + p.attack * std::exp(-t / p.decay) * attackWindow(t, steadyFrom);
                tone.samples[static_cast<size_t>(i) * tone.channels + c] +=
                    static_cast<float>(a * std::sin(kTwoPi * f * t + phase) / norm);
            }
        }
    }
    const int fade = static_cast<int>(fadeIn * kRate);
    for (int i = 0; i < fade && i < frames; ++i)
        for (int c = 0; c < tone.channels; ++c)
            tone.samples[static_cast<size_t>(i) * tone.channels + c] *= float(i) / fade;
    return used;
}

float rmsOf(const Tone& tone) {
    double sum = 0.0;
    for (float s : tone.samples)
        sum += double(s) * s;
    return tone.samples.empty() ? 0.0f : static_cast<float>(std::sqrt(sum / tone.samples.size()));
}

void gain(Tone& tone, float factor) {
    for (float& s : tone.samples)
        s *= factor;
}

void scale(Tone& tone, float peak) {
    float max = 0.0f;
    for (float s : tone.samples)
        max = std::fmax(max, std::fabs(s));
    if (max > 0.0f)
        for (float& s : tone.samples)
            s *= peak / max;
}

// ---- WAV ----

void put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& b, uint32_t v) {
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}
void putTag(std::vector<uint8_t>& b, const char* tag) { b.insert(b.end(), tag, tag + 4); }

bool writeBytes(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::filesystem::create_directories(path.parent_path());
    FILE* f = std::fopen(path.string().c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

// bits 16 or 24 (PCM) or 32 (float). loopEnd < 0: no smpl chunk. The loop end is stored as the frame
// at which playback wraps to the loop start.
bool writeWav(const std::filesystem::path& path, const Tone& tone, int bits, int loopStart, int loopEnd) {
    const bool isFloat = bits == 32;
    const int bytesPerSample = bits / 8;
    std::vector<uint8_t> data;
    for (float s : tone.samples) {
        const double c = s < -1.0f ? -1.0 : (s > 1.0f ? 1.0 : s);
        if (isFloat) {
            const float f = static_cast<float>(c);
            uint32_t word;
            std::memcpy(&word, &f, 4);
            put32(data, word);
        } else if (bits == 16) {
            put16(data, static_cast<uint16_t>(static_cast<int16_t>(std::lround(c * 32767.0))));
        } else {
            const uint32_t v = static_cast<uint32_t>(static_cast<int32_t>(std::lround(c * 8388607.0)));
            data.push_back(static_cast<uint8_t>(v));
            data.push_back(static_cast<uint8_t>(v >> 8));
            data.push_back(static_cast<uint8_t>(v >> 16));
        }
    }
    std::vector<uint8_t> body;
    putTag(body, "WAVE");
    putTag(body, "fmt ");
    put32(body, 16);
    put16(body, isFloat ? 3 : 1);
    put16(body, static_cast<uint32_t>(tone.channels));
    put32(body, kRate);
    put32(body, static_cast<uint32_t>(kRate * tone.channels * bytesPerSample));
    put16(body, static_cast<uint32_t>(tone.channels * bytesPerSample));
    put16(body, static_cast<uint32_t>(bits));
    if (loopEnd >= 0) {
        putTag(body, "smpl");
        put32(body, 36 + 24);
        for (int i = 0; i < 7; ++i)
            put32(body, 0);
        put32(body, 1);  // one loop
        put32(body, 0);  // no sampler data
        put32(body, 0);  // loop id
        put32(body, 0);  // forward loop
        put32(body, static_cast<uint32_t>(loopStart));
        put32(body, static_cast<uint32_t>(loopEnd));
        put32(body, 0);
        put32(body, 0);
    }
    putTag(body, "data");
    put32(body, static_cast<uint32_t>(data.size()));
    body.insert(body.end(), data.begin(), data.end());
    std::vector<uint8_t> file;
    putTag(file, "RIFF");
    put32(file, static_cast<uint32_t>(body.size()));
    file.insert(file.end(), body.begin(), body.end());
    return writeBytes(path, file);
}

// ---- Ogg Vorbis through libvorbisenc ----

bool writeOgg(const std::filesystem::path& path, const Tone& tone) {
    std::filesystem::create_directories(path.parent_path());
    FILE* out = std::fopen(path.string().c_str(), "wb");
    if (!out)
        return false;
    vorbis_info info;
    vorbis_info_init(&info);
    if (vorbis_encode_init_vbr(&info, tone.channels, kRate, kOggQuality) != 0) {
        vorbis_info_clear(&info);
        std::fclose(out);
        return false;
    }
    vorbis_comment comment;
    vorbis_comment_init(&comment);
    vorbis_comment_add_tag(&comment, "ENCODER", "Kutrem Tavro make_samples");
    vorbis_dsp_state dsp;
    vorbis_block block;
    vorbis_analysis_init(&dsp, &info);
    vorbis_block_init(&dsp, &block);
    ogg_stream_state stream;
    ogg_stream_init(&stream, kOggSerial);
    ogg_packet header, headerComment, headerCode;
    vorbis_analysis_headerout(&dsp, &comment, &header, &headerComment, &headerCode);
    ogg_stream_packetin(&stream, &header);
    ogg_stream_packetin(&stream, &headerComment);
    ogg_stream_packetin(&stream, &headerCode);
    ogg_page page;
    bool ok = true;
    auto writePage = [&] {
        ok = ok && std::fwrite(page.header, 1, page.header_len, out) == size_t(page.header_len);
        ok = ok && std::fwrite(page.body, 1, page.body_len, out) == size_t(page.body_len);
    };
    while (ogg_stream_flush(&stream, &page) != 0)
        writePage();

    const int frames = tone.frames();
    for (int done = 0;;) {
        const int count = frames - done < kOggBlock ? frames - done : kOggBlock;
        if (count > 0) {
            float** buffer = vorbis_analysis_buffer(&dsp, count);
            for (int i = 0; i < count; ++i)
                for (int c = 0; c < tone.channels; ++c)
                    buffer[c][i] = tone.samples[static_cast<size_t>(done + i) * tone.channels + c];
            vorbis_analysis_wrote(&dsp, count);
            done += count;
        } else {
            vorbis_analysis_wrote(&dsp, 0);  // end of stream
        }
        while (vorbis_analysis_blockout(&dsp, &block) == 1) {
            vorbis_analysis(&block, nullptr);
            vorbis_bitrate_addblock(&block);
            ogg_packet packet;
            while (vorbis_bitrate_flushpacket(&dsp, &packet)) {
                ogg_stream_packetin(&stream, &packet);
                while (ogg_stream_pageout(&stream, &page) != 0)
                    writePage();
            }
        }
        if (count == 0)
            break;
    }
    while (ogg_stream_flush(&stream, &page) != 0)
        writePage();
    ogg_stream_clear(&stream);
    vorbis_block_clear(&block);
    vorbis_dsp_clear(&dsp);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    return std::fclose(out) == 0 && ok;
}

bool writeText(const std::filesystem::path& path, const std::string& text) {
    return writeBytes(path, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string cents(double wantedHz, double usedHz) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", 1200.0 * std::log2(wantedHz / usedHz));
    return text;
}

// ---- the sample maps ----

// "Tavro Keys": an electric-piano-like tone sampled at C2, C4 and C6, in three WAV formats, each looped
// over its steady part; the zones split the keyboard between them.
bool makeKeys(const std::filesystem::path& folder) {
    const std::vector<Partial> partials = {{1, 1.0, 0.6, 0.15}, {2, 0.35, 0.8, 0.08}, {3, 0.12, 0.5, 0.05},
                                           {4, 0.06, 0.4, 0.04}, {7, 0.0, 0.3, 0.02}};
    constexpr double kLoopSeconds = 0.5;
    constexpr double kAttackSeconds = 0.3;
    struct Sample {
        int key;
        const char* file;
        int bits;
        int channels;
        const char* range;
    };
    const Sample samples[] = {{36, "keys_c2.wav", 16, 1, "lokey=0 hikey=47"},
                              {60, "keys_c4.wav", 24, 1, "lokey=48 hikey=71"},
                              {84, "keys_c6.wav", 32, 2, "lokey=72 hikey=127"}};
    std::string zones = "// Tavro Keys: three looped samples of an electric-piano-like tone.\n";
    zones += "<control> default_path=Tavro Keys/\n\n";
    for (const Sample& s : samples) {
        Tone tone;
        tone.channels = s.channels;
        const double used = periodicTone(tone, noteHz(s.key), partials,
                                         kAttackSeconds + kLoopSeconds + kLoopTailSeconds, kLoopSeconds, 0.002, 1.0,
                                         kAttackSeconds);
        scale(tone, 0.7f);
        const int loopStart = static_cast<int>(kAttackSeconds * kRate);
        const int loopEnd = loopStart + static_cast<int>(kLoopSeconds * kRate);
        if (!writeWav(folder / "Tavro Keys" / s.file, tone, s.bits, loopStart, loopEnd))
            return false;
        zones += "<region> sample=" + std::string(s.file) + " " + s.range + " pitch_keycenter=" +
                 std::to_string(s.key) + " tune=" + cents(noteHz(s.key), used) + "\n";
    }
    return writeText(folder / "Tavro Keys.sfz", zones);
}

// "Tavro Flute": a soft, nearly sinusoidal A4 (440 Hz, 44 cycles per 0.1 s loop) as mono Ogg Vorbis,
// looped by the zone file; a second, brighter layer for high velocities.
bool makeFlute(const std::filesystem::path& folder) {
    constexpr double kLoopSeconds = 0.1;
    constexpr double kSeconds = 2.0 + kLoopTailSeconds;
    Tone soft;
    periodicTone(soft, 440.0, {{1, 1.0, 0.0, 1.0}, {2, 0.08, 0.0, 1.0}, {3, 0.04, 0.0, 1.0}}, kSeconds,
                 kLoopSeconds, 0.06);
    scale(soft, 0.6f);
    const float softLevel = rmsOf(soft);
    Tone bright;
    periodicTone(bright, 440.0, {{1, 1.0, 0.0, 1.0}, {2, 0.3, 0.2, 0.1}, {3, 0.2, 0.1, 0.1}, {4, 0.1, 0.0, 1.0}},
                 kSeconds, kLoopSeconds, 0.03);
    // The bright layer (velocities 101 and up) a little louder than the soft one, so that a firmer touch
    // never plays quieter.
    gain(bright, kBrightLayerGain * softLevel / rmsOf(bright));
    if (!writeOgg(folder / "Tavro Flute" / "flute_a4.ogg", soft) ||
        !writeOgg(folder / "Tavro Flute" / "flute_a4_bright.ogg", bright))
        return false;
    // Loop points count frames of the file: from 1.0 s, 10 loops of 0.1 s, then the tail past the loop.
    return writeText(folder / "Tavro Flute.sfz",
                     "// Tavro Flute: two velocity layers of a looped A4.\n"
                     "<region> sample=Tavro Flute/flute_a4.ogg pitch_keycenter=a5 lovel=0 hivel=100"
                     " loop_start=44100 loop_end=88200\n"
                     "<region> sample=Tavro Flute/flute_a4_bright.ogg pitch_keycenter=a5 lovel=101"
                     " hivel=127 loop_start=44100 loop_end=88200\n");
}

// "Tavro Pad": a wide stereo pad on C3 as stereo Ogg Vorbis; the two channels are detuned by whole
// cycles per loop, so the 2-second loop is seamless.
bool makePad(const std::filesystem::path& folder) {
    constexpr double kLoopSeconds = 2.0;
    constexpr double kFadeSeconds = 0.5;
    std::vector<Partial> partials;
    for (int h = 1; h <= 12; ++h)
        partials.push_back({double(h), 0.6 / h, 0.0, 1.0});
    Tone tone;
    tone.channels = 2;
    const double used = periodicTone(tone, noteHz(48), partials, kFadeSeconds + kLoopSeconds + kLoopTailSeconds,
                                     kLoopSeconds, kFadeSeconds, 1.0);
    scale(tone, 0.6f);
    if (!writeOgg(folder / "Tavro Pad" / "pad_c3.ogg", tone))
        return false;
    const int loopStart = static_cast<int>(kFadeSeconds * kRate);
    const int loopEnd = loopStart + static_cast<int>(kLoopSeconds * kRate);
    return writeText(folder / "Tavro Pad.sfz",
                     "// Tavro Pad: a looped stereo pad.\n<region>\nsample=Tavro Pad/pad_c3.ogg\npitch_keycenter=c4\n"
                     "tune=" + cents(noteHz(48), used) + "\nloop_start=" + std::to_string(loopStart) +
                         "\nloop_end=" + std::to_string(loopEnd) + "\n");
}

// "Tavro Bell": an inharmonic, decaying one-shot (no loop) as a 16-bit WAV.
bool makeBell(const std::filesystem::path& folder) {
    constexpr double kSeconds = 1.6;
    const double f = noteHz(72);
    const double ratios[] = {1.0, 2.0, 2.4, 3.0, 4.5, 5.33, 6.8};
    const double amplitudes[] = {1.0, 0.6, 0.5, 0.35, 0.25, 0.2, 0.12};
    const double decays[] = {0.9, 0.6, 0.45, 0.35, 0.25, 0.18, 0.12};
    Tone tone;
    const int frames = static_cast<int>(kSeconds * kRate);
    tone.samples.assign(frames, 0.0f);
    for (size_t k = 0; k < 7; ++k)
        for (int i = 0; i < frames; ++i) {
            const double t = double(i) / kRate;
            tone.samples[i] += static_cast<float>(amplitudes[k] * std::exp(-t / decays[k]) *
                                                  std::sin(kTwoPi * f * ratios[k] * t));
        }
    const int fadeOut = kRate / 10;
    for (int i = 0; i < fadeOut; ++i)
        tone.samples[frames - 1 - i] *= float(i) / fadeOut;
    scale(tone, 0.8f);
    if (!writeWav(folder / "Tavro Bell" / "bell_c5.wav", tone, 16, 0, -1))
        return false;
    return writeText(folder / "Tavro Bell.sfz",
                     "// Tavro Bell: an unlooped bell, one sample over the whole keyboard.\n"
                     "<region> sample=Tavro Bell/bell_c5.wav pitch_keycenter=c6\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_samples <samples folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    if (!makeKeys(folder) || !makeFlute(folder) || !makePad(folder) || !makeBell(folder)) {
        std::fprintf(stderr, "make_samples: cannot write into %s\n", argv[1]);
        return 1;
    }
    return 0;
}
