/*
 * Runs the zone-file loader against real files in a temporary samples folder. Each test writes wav
 * samples and zone text, loads them through a pool that has no thread of its own, and checks the
 * zones that come back and the pool slots they fill. The abort check handed to every load reads
 * the pool's own command ring, so a test can queue commands by hand to steer a load. Load progress
 * is read and set through free functions, so the test that sets it puts it back; other tests
 * expect kNoLoadInProgress once their loads end.
 */
#include "samples/zone_file.h"

#include <gtest/gtest.h>

#include <memory>

#include "samples/sample_files.h"
#include "samples/sample_pool.h"

using namespace sample_files;

namespace {

// A pool without its thread over a temporary samples folder; zone files are loaded directly.
struct ZoneFixture {
    // Declared before pool, so the folder exists when the pool is built from its path and is
    // removed only after the pool is destroyed.
    TempFolder folder;
    std::unique_ptr<SamplePoolImpl> pool;

    ZoneFixture() : pool(std::make_unique<SamplePoolImpl>(folder.path().string())) {}

    // Points the check at the pool's command ring and indices, so commands queued in the pool can
    // stop a load of map mapIndex; the default 0 matches no queued command in these tests.
    LoadAbortCheck check(int32_t mapIndex = 0) const {
        LoadAbortCheck c;
        c.commands = pool->commands;
        c.ringSize = kPoolRingSize;
        c.readIndex = &pool->readIndex;
        c.writeIndex = &pool->writeIndex;
        c.mapIndex = mapIndex;
        return c;
    }
    // Writes a short mono 44100 Hz sine; relative may hold subfolders and blanks, which the path
    // tests use.
    void addSample(const std::string& relative, int frames = 100) {
        writeFile(folder.path() / relative, simpleWav(sine(frames, 0.01), 1, 44100));
    }
    // Writes the text as a zone file at the folder's top and loads it into a fresh vector with the
    // default check.
    std::vector<SampleZone> load(const std::string& name, const std::string& text) {
        writeText(folder.path() / name, text);
        std::vector<SampleZone> zones;
        loadZoneFile(*pool, zones, name, check());
        return zones;
    }
    std::vector<SampleZone> loadRegion(const std::string& region) { return load("z.sfz", "<region>" + region); }
};

}  // namespace

// Each case is one region's text and the key range, pitch, velocity range and loop points it must
// give; a loop point of -1 means none was set.
TEST(ZoneFile, RegionOpcodes) {
    struct Case {
        const char* region;
        int32_t loKey, hiKey;
        float pitch;
        int32_t loVel, hiVel;
        double loopStart, loopEnd;
    };
    // Pitch is the key centre less tune in cents over 100, so tune=50 gives 60 - 0.5 = 59.5. lokey
    // and hikey override the range that key sets but not its pitch. Loop points come out doubled
    // (1000 gives 2000), and a fractional velocity is cut (99.5 gives 99). A value that overflows
    // a double, or NaN, gives 0, and an overflowing integer gives INT32_MAX. An empty key= leaves
    // the defaults, while an empty pitch_keycenter= gives 0.
    const std::vector<Case> cases = {
        {" key=62 sample=a.wav", 62, 62, 62.0f, 0, 127, -1, -1},
        {" key=62 lokey=60 hikey=64 sample=a.wav", 60, 64, 62.0f, 0, 127, -1, -1},
        {" key=62 lokey=60 hikey=64 pitch_keycenter=c5", 60, 64, 60.0f, 0, 127, -1, -1},
        {" lokey=36 hikey=40", 36, 40, 60.0f, 0, 127, -1, -1},
        {" tune=50", 0, 127, 59.5f, 0, 127, -1, -1},
        {" tune=-100", 0, 127, 61.0f, 0, 127, -1, -1},
        {" pitch_keycenter= ", 0, 127, 0.0f, 0, 127, -1, -1},
        {" key= lokey=10", 10, 127, 60.0f, 0, 127, -1, -1},
        {"", 0, 127, 60.0f, 0, 127, -1, -1},
        {" loop_start=1000 loop_end=2000", 0, 127, 60.0f, 0, 127, 2000, 4000},
        {" loop_start=0", 0, 127, 60.0f, 0, 127, 0, -1},
        {" lovel=10 hivel=99.5", 0, 127, 60.0f, 10, 99, -1, -1},
        {" lokey=c#4 hikey=C4 key=x", 49, 48, 0.0f, 0, 127, -1, -1},
        {" lokey=c# hikey=g10 pitch_keycenter=127", 0, 0, 127.0f, 0, 127, -1, -1},
        {" lokey=db4 hikey=127 tune=abc loop_end=nan", 0, 127, 60.0f, 0, 127, -1, 0},
        {" loop_start=1e999 loop_end=-1e400 lovel=99999999999", 0, 127, 60.0f, INT32_MAX, 127, 0, 0},
    };
    for (const Case& c : cases) {
        // A fresh fixture per case, so no sample slot or file carries over from the previous
        // region.
        ZoneFixture f;
        f.addSample("a.wav");
        const std::vector<SampleZone> zones = f.loadRegion(c.region);
        ASSERT_EQ(zones.size(), 1u) << c.region;
        const SampleZone& z = zones[0];
        EXPECT_EQ(z.loKey, c.loKey) << c.region;
        EXPECT_EQ(z.hiKey, c.hiKey) << c.region;
        EXPECT_FLOAT_EQ(z.pitch, c.pitch) << c.region;
        EXPECT_EQ(z.loVel, c.loVel) << c.region;
        EXPECT_EQ(z.hiVel, c.hiVel) << c.region;
        EXPECT_EQ(z.loopStart, c.loopStart) << c.region;
        EXPECT_EQ(z.loopEnd, c.loopEnd) << c.region;
    }
}

// Octaves count in twelves from c0 = 0, so c5 = 60, b3 = 36 + 11 = 47 and A#0 = 10. A sharp is
// taken but a flat is not (db4 gives 0). A name with no octave gives 0, and so does g10. Plain
// numbers pass through unchanged, even -3.
TEST(ZoneFile, NoteNames) {
    const std::vector<std::pair<std::string, int32_t>> cases = {
        {"c5", 60}, {"C4", 48}, {"c#4", 49}, {"b3", 47}, {"c#", 0}, {"g10", 0}, {"127", 127},
        {"60", 60}, {"db4", 0}, {"", 0}, {"7", 7}, {"-3", -3}, {"A#0", 10}};
    for (const auto& c : cases)
        EXPECT_EQ(parseNoteName(c.first), c.second) << c.first;
}

TEST(ZoneFile, SampleValues) {
    ZoneFixture f;
    f.addSample("My Piano C4.wav");
    f.addSample("pad.Wav");
    std::string value;
    // With true, the sample value keeps its inner blanks and the case of its extension, and it
    // ends before the blank that starts key=60.
    getZoneOpcode(value, "region> sample=My Piano C4.wav key=60", "sample=", true);
    EXPECT_EQ(value, "My Piano C4.wav");
    getZoneOpcode(value, "region> sample=pad.Wav key=60", "sample=", true);
    EXPECT_EQ(value, "pad.Wav");
    // Neither a line break nor a // ends the value here: the whole rest of the text is taken.
    getZoneOpcode(value, "region> sample=a.ogg\nlokey=1 // b.wav", "sample=", true);
    EXPECT_EQ(value, "a.ogg\nlokey=1 // b.wav");
    // An absent opcode leaves the output as it was.
    value = "kept";
    getZoneOpcode(value, "region> lokey=3", "sample=", true);
    EXPECT_EQ(value, "kept");

    const std::vector<SampleZone> zones =
        f.load("z.sfz", "<region> sample=My Piano C4.wav\n<region> sample=pad.Wav key=3\n<region> sample=none.wav");
    ASSERT_EQ(zones.size(), 3u);
    EXPECT_NE(f.pool->sample(zones[0].sampleId), nullptr);
    EXPECT_FALSE(f.pool->sample(zones[0].sampleId)->levels[0].empty());
    EXPECT_FALSE(f.pool->sample(zones[1].sampleId)->levels[0].empty());
    // A sample that cannot be decoded still gives its zone, with an empty sample.
    ASSERT_NE(f.pool->sample(zones[2].sampleId), nullptr);
    EXPECT_TRUE(f.pool->sample(zones[2].sampleId)->levels[0].empty());
    // The undecodable sample's zone keeps -1, which marks no loop point.
    EXPECT_EQ(zones[2].loopStart, -1.0);
}

TEST(ZoneFile, DefaultPathAndFolders) {
    ZoneFixture f;
    f.addSample("Strings/Violin/A4.wav");
    f.addSample("Strings/Vio la /B4.wav");
    f.addSample("kit/sub/C4.wav");
    auto decoded = [&](const SampleZone& z) {
        const SampleData* s = f.pool->sample(z.sampleId);
        return s && !s->levels[0].empty();
    };
    // default_path is put in front of the sample name, which then resolves to
    // Strings/Violin/A4.wav.
    std::vector<SampleZone> zones = f.load("a.sfz", "<control> default_path=Strings/Violin/\n<region> sample=A4.wav");
    ASSERT_EQ(zones.size(), 1u);
    EXPECT_TRUE(decoded(zones[0]));
    // Blanks inside the value and at its end before the line end belong to the path.
    zones = f.load("b.sfz", "<region> sample=B4.wav\n<control> default_path=Strings/Vio la /\r\n");
    ASSERT_EQ(zones.size(), 1u);
    // Decoding succeeds even though the control header follows the region, so default_path reaches
    // a region written before it.
    EXPECT_TRUE(decoded(zones[0]));
    // A zone file in a subfolder reads its samples relative to that subfolder.
    writeText(f.folder.path() / "kit" / "k.sfz", "<region> sample=sub\\C4.wav");
    std::vector<SampleZone> kit;
    loadZoneFile(*f.pool, kit, "kit\\k.sfz", f.check());
    ASSERT_EQ(kit.size(), 1u);
    EXPECT_TRUE(decoded(kit[0]));
}

TEST(ZoneFile, HeadersAndRegionBoundaries) {
    ZoneFixture f;
    // Opcodes before the first region are ignored; those after another header count for the region
    // before it; each region sees only its own text.
    const std::vector<SampleZone> zones =
        f.load("z.sfz", "lokey=5\n<region> lokey=10\n<group> hikey=20\n<region> hivel=30\n<region>");
    // The lokey=5 before the first region is dropped, and <group> hikey=20 lands on the first
    // region. The bare last region keeps the default key range 0 to 127.
    ASSERT_EQ(zones.size(), 3u);
    EXPECT_EQ(zones[0].loKey, 10);
    EXPECT_EQ(zones[0].hiKey, 20);
    EXPECT_EQ(zones[1].loKey, 0);
    EXPECT_EQ(zones[1].hiVel, 30);
    EXPECT_EQ(zones[2].hiKey, 127);
    // Text with no <region> header gives no zones, and so does an empty file.
    EXPECT_TRUE(f.load("empty.sfz", "no regions here <group> lokey=1").empty());
    EXPECT_TRUE(f.load("zero.sfz", "").empty());
    EXPECT_EQ(getSampleLoadProgress(), kNoLoadInProgress);
}

TEST(ZoneFile, SampleNamedTwiceInOtherCaseDecodesOnce) {
    ZoneFixture f;
    f.addSample("a.wav");
    const std::vector<SampleZone> zones =
        f.load("z.sfz", "<region> sample=a.wav loop_start=5\n<region> sample=A.WAV loop_start=7\n"
                        "<region> sample=./sub/../a.wav");
    ASSERT_EQ(zones.size(), 3u);
    // a.wav, A.WAV and ./sub/../a.wav name one file once case is folded and the path collapsed, so
    // all three zones share one slot.
    EXPECT_EQ(zones[0].sampleId, zones[1].sampleId);
    EXPECT_EQ(zones[0].sampleId, zones[2].sampleId);
    EXPECT_EQ(f.pool->slotCount.load(), 1);
    EXPECT_EQ(f.pool->sample(zones[0].sampleId)->loopStart, 10);  // the first region's loop is stored
    // Each zone keeps its own loop point, doubled like every loop point: 7 gives 14.
    EXPECT_EQ(zones[1].loopStart, 14.0);
}

TEST(ZoneFile, PathsStayInsideTheSamplesFolder) {
    TempFolder outside;
    writeFile(outside.path() / "secret.wav", simpleWav(sine(100, 0.01), 1, 44100));
    writeText(outside.path() / "z.sfz", "<region> sample=secret.wav");
    ZoneFixture f;
    // Climbs out of the samples folder into the sibling temporary folder, where a decodable wav is
    // waiting.
    const std::string up = "../" + outside.path().filename().string() + "/";
    const std::vector<SampleZone> zones =
        f.load("z.sfz", "<region> sample=" + up + "secret.wav\n<region> sample=..\\..\\..\\etc\\passwd.wav");
    ASSERT_EQ(zones.size(), 2u);
    // Refused samples still give zones, but those zones point at no sample.
    for (const SampleZone& z : zones)
        EXPECT_EQ(f.pool->sample(z.sampleId), nullptr);
    EXPECT_EQ(f.pool->slotCount.load(), 0);  // nothing outside was even tried
    EXPECT_EQ(f.load("d.sfz", "default_path=../../\n<region> sample=x.wav")[0].sampleId, kNoSample);

    std::vector<SampleZone> escaped;
    // A zone file outside the samples folder is refused, so no region in it is read.
    loadZoneFile(*f.pool, escaped, "..\\" + outside.path().filename().string() + "\\z.sfz", f.check());
    EXPECT_TRUE(escaped.empty());
    EXPECT_EQ(getSampleLoadProgress(), kNoLoadInProgress);

    std::string resolved;
    // Both separators are accepted, . and .. are collapsed, and the parts are joined with
    // backslashes: a/./b\..\c.wav becomes R\a\c.wav.
    EXPECT_TRUE(resolveInsideFolder("R", "a/./b\\..\\c.wav", resolved));
    EXPECT_EQ(resolved, "R\\a\\c.wav");
    // One .. too many climbs above R and is refused.
    EXPECT_FALSE(resolveInsideFolder("R", "a/../../c.wav", resolved));
}

TEST(ZoneFile, MissingAndOversizedFilesGiveNoZones) {
    ZoneFixture f;
    // Pre-filled so the test shows that a failed load clears the output.
    std::vector<SampleZone> zones(3);
    loadZoneFile(*f.pool, zones, "missing.sfz", f.check());
    EXPECT_TRUE(zones.empty());
    EXPECT_EQ(getSampleLoadProgress(), kNoLoadInProgress);
    // One byte over the limit is refused, even with a valid region header at the start.
    std::string big(static_cast<size_t>(kMaxZoneFileBytes) + 1, ' ');
    big.replace(0, 8, "<region>");
    EXPECT_TRUE(f.load("big.sfz", big).empty());
}

TEST(ZoneFile, PendingFreeStopsTheLoadBeforeItStarts) {
    ZoneFixture f;
    writeText(f.folder.path() / "z.sfz", "<region>");
    // Queues a load and then a free of map 4, both unread, by moving writeIndex to 2.
    f.pool->commands[0] = {static_cast<int32_t>(PoolCommandType::LoadMap), 4};
    f.pool->commands[1] = {static_cast<int32_t>(PoolCommandType::FreeMap), 4};
    f.pool->writeIndex = 2;
    std::vector<SampleZone> zones(2);
    // A known progress value shows whether the stopped load touched it.
    setSampleLoadProgress(0.25f);
    loadZoneFile(*f.pool, zones, "z.sfz", f.check(4));
    EXPECT_EQ(zones.size(), 2u);  // untouched
    EXPECT_EQ(getSampleLoadProgress(), 0.25f);
    loadZoneFile(*f.pool, zones, "z.sfz", f.check(5));  // another map's free does not stop it
    // Map 5 loads normally, and the file's one region replaces the two old zones.
    EXPECT_EQ(zones.size(), 1u);
    // Both the progress value and the ring are put back, so later tests start with no load in
    // progress and no pending commands.
    setSampleLoadProgress(kNoLoadInProgress);
    f.pool->readIndex = 2;  // the commands were served
}
