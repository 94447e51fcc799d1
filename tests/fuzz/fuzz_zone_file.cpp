// Feeds arbitrary text to the zone-file reader, in a samples folder that holds one real sample, and
// checks its promises: no crash, every zone names a valid sample or none, and no path outside the
// samples folder is ever decoded.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "samples/sample_pool.h"
#include "samples/zone_file.h"

namespace {

// Writes the fixture sample file, creating its parent folders first so that nested paths such as
// sub/b.wav can be opened.
void writeSample(const std::filesystem::path& path) {
    // A mono 16-bit WAV of 64 frames with one smpl loop.
    const uint8_t header[] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                              1, 0, 1, 0, 0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0};
    std::vector<uint8_t> bytes(header, header + sizeof header);
    const uint8_t smpl[] = {'s', 'm', 'p', 'l', 60, 0, 0, 0};
    bytes.insert(bytes.end(), smpl, smpl + sizeof smpl);
    std::vector<uint8_t> body(60, 0);
    body[28] = 1;
    body[44] = 8;
    body[48] = 40;
    bytes.insert(bytes.end(), body.begin(), body.end());
    const uint8_t dataHeader[] = {'d', 'a', 't', 'a', 128, 0, 0, 0};
    bytes.insert(bytes.end(), dataHeader, dataHeader + sizeof dataHeader);
    // Two bytes per frame for 64 frames fill the 128 bytes that follow the data header.
    for (int i = 0; i < 64; ++i) {
        bytes.push_back(static_cast<uint8_t>(i * 13));
        bytes.push_back(static_cast<uint8_t>(i * 7));
    }
    // The RIFF size counts everything after its own eight-byte header: 36 + 8 + 60 + 8 + 128 = 240
    // bytes in all give 232, stored little-endian in bytes 4 to 7.
    const uint32_t riff = static_cast<uint32_t>(bytes.size() - 8);
    for (int i = 0; i < 4; ++i)
        bytes[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    std::filesystem::create_directories(path.parent_path());
    FILE* f = std::fopen(path.string().c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

struct Folder {
    std::filesystem::path root;
    std::filesystem::path samples;
    Folder() {
        // The process id in the folder name keeps parallel fuzzing processes from sharing files.
        root = std::filesystem::temp_directory_path() / ("tavro_fuzz_zone_" + std::to_string(::getpid()));
        samples = root / "samples";
        // One sample sits at the top of the samples folder and one beside the zone file, so the
        // zone text has valid targets at both levels.
        writeSample(samples / "a.wav");
        writeSample(samples / "sub" / "b.wav");
        writeSample(root / "outside.wav");  // must never be decoded
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The folder is built once per process; each input only rewrites the zone file inside it.
    static Folder folder;
    const std::filesystem::path zonePath = folder.samples / "sub" / "z.sfz";
    FILE* file = std::fopen(zonePath.string().c_str(), "wb");
    if (!file)
        return 0;
    std::fwrite(data, 1, size, file);
    std::fclose(file);

    // Each input gets a new pool, so samples loaded for one input never count for the next.
    auto pool = std::make_unique<SamplePoolImpl>(folder.samples.string());
    LoadAbortCheck check;
    check.commands = pool->commands;
    check.readIndex = &pool->readIndex;
    check.writeIndex = &pool->writeIndex;
    check.mapIndex = 0;
    std::vector<SampleZone> zones;
    loadZoneFile(*pool, zones, "sub\\z.sfz", check);
    const std::string inside = folder.samples.string() + "\\";
    for (const SampleZone& zone : zones) {
        if (zone.sampleId == kNoSample)
            continue;
        const SampleData* sample = pool->sample(zone.sampleId);
        if (!sample)
            std::abort();
        // A decoded sample must be the samples folder itself or lie under it, judged by a path
        // prefix ending in a backslash; outside.wav matches neither.
        if (sample->path.compare(0, inside.size(), inside) != 0 && sample->path != folder.samples.string())
            std::abort();
    }
    // Loading must have finished, with no load left reported in progress.
    if (getSampleLoadProgress() != kNoLoadInProgress)
        std::abort();
    return 0;
}
