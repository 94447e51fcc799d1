/*
 * Tests a sample pool both through its global acquire/release functions and through SamplePoolImpl
 * directly. PoolFixture roots a pool in a temporary folder, and zoneFile writes zone files whose
 * regions each name a freshly written WAV. Tests either run the queued commands synchronously with
 * serveCommands, or start the loader thread and poll with waitUntil. Map handles carry an entry
 * index under kMapHandleIndexMask with a tag in the bits above kMapHandleIndexBits, so a stale
 * handle to a reused entry finds nothing.
 */
#include "samples/sample_pool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

#include "samples/sample_files.h"

using namespace sample_files;

namespace {

// Polls every 2 ms and gives up after 20 s, so a broken loader fails the assertion rather than
// hanging the test.
template <typename Predicate>
bool waitUntil(Predicate predicate) {
    constexpr auto kLimit = std::chrono::seconds(20);
    const auto start = std::chrono::steady_clock::now();
    while (!predicate()) {
        if (std::chrono::steady_clock::now() - start > kLimit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Each entry under /proc/self/task is one thread of this process, so this is Linux-only.
size_t threadCount() {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
}

struct PoolFixture {
    TempFolder folder;
    std::unique_ptr<SamplePoolImpl> pool;
    // folder is declared before pool, so the folder exists when the pool is built and the pool is
    // destroyed before the folder is removed.
    PoolFixture() : pool(std::make_unique<SamplePoolImpl>(folder.path().string())) {}

    // Each region's sample is a quiet sine of framesPerSample frames at 44100 Hz; keys repeat
    // every 128 regions.
    void zoneFile(const std::string& name, int regions, int framesPerSample = 64) {
        std::string text;
        for (int i = 0; i < regions; ++i) {
            const std::string sample = name + "_" + std::to_string(i) + ".wav";
            writeFile(folder.path() / sample, simpleWav(sine(framesPerSample, 0.01), 1, 44100));
            text += "<region> sample=" + sample + " key=" + std::to_string(i % 128) + "\n";
        }
        writeText(folder.path() / name, text);
    }
    // Only the index bits are used, so the entry can still be inspected after its handle has gone
    // stale.
    SampleMap& entry(int32_t handle) { return pool->maps[handle & kMapHandleIndexMask]; }
};

}  // namespace

TEST(SamplePool, InstancesShareOnePoolAndOneThread) {
    // The global pool is counted: a second acquire returns the same pool and starts no second
    // thread, and it disappears only with the last release.
    ASSERT_EQ(getSamplePool(), nullptr);
    const size_t before = threadCount();
    acquireSamplePool();
    SamplePoolImpl* first = getSamplePool();
    ASSERT_NE(first, nullptr);
    acquireSamplePool();
    EXPECT_EQ(getSamplePool(), first);
    EXPECT_EQ(threadCount(), before + 1);
    EXPECT_EQ(getSampleLoadProgress(), kNoLoadInProgress);
    releaseSamplePool();
    EXPECT_EQ(getSamplePool(), first);
    releaseSamplePool();
    EXPECT_EQ(getSamplePool(), nullptr);
    EXPECT_EQ(threadCount(), before);
    // Without a pool nothing is found and releases do nothing.
    EXPECT_EQ(requestSampleMap("x.sfz"), 0);
    releaseSampleMap(0x1234);
    EXPECT_EQ(getSample(0x201), nullptr);
    EXPECT_EQ(getSampleMapZones(0x101), nullptr);
    releaseSamplePool();  // one too many is harmless
    EXPECT_EQ(getSamplePool(), nullptr);
}

TEST(SamplePool, HandlesAreSharedByNameAndCountHolders) {
    PoolFixture f;
    f.zoneFile("Pad.sfz", 2);
    // Names match regardless of case, so both requests share one entry and users counts 2.
    const int32_t a = f.pool->requestMap("Pad.sfz");
    const int32_t b = f.pool->requestMap("pad.SFZ");
    EXPECT_NE(a, 0);
    EXPECT_EQ(a, b);
    EXPECT_EQ(f.entry(a).users, 2);
    EXPECT_EQ(f.pool->zonesOf(a), nullptr);  // queued, not loaded yet
    // Runs the queued load on this thread; no loader thread is started.
    f.pool->serveCommands();
    ASSERT_NE(f.pool->zonesOf(a), nullptr);
    EXPECT_EQ(f.pool->zonesOf(a)->size(), 2u);
    // Flipping the lowest tag bit keeps the index but must not match.
    EXPECT_EQ(f.pool->zonesOf(a ^ (1 << kMapHandleIndexBits)), nullptr);  // same index, other tag

    f.pool->releaseMap(a);
    EXPECT_NE(f.pool->zonesOf(a), nullptr);
    f.pool->releaseMap(b);
    // The last holder's release hides the zones at once; the entry itself is freed only when the
    // command is served.
    EXPECT_EQ(f.pool->zonesOf(a), nullptr);  // at once, before the loader frees it
    f.pool->releaseMap(b);                   // stale: nothing happens
    // While the free is pending the same name takes another entry.
    const int32_t c = f.pool->requestMap("Pad.sfz");
    EXPECT_NE(c & kMapHandleIndexMask, a & kMapHandleIndexMask);
    f.pool->serveCommands();
    EXPECT_EQ(f.entry(a).state.load(), static_cast<int32_t>(SampleMapState::Free));
    EXPECT_EQ(f.pool->zonesOf(c)->size(), 2u);
    // The freed entry is taken again with a new tag; the old handle still finds nothing.
    const int32_t d = f.pool->requestMap("other.sfz");
    // The freed entry is reused, but its tag changed, so d differs from a.
    EXPECT_EQ(d & kMapHandleIndexMask, a & kMapHandleIndexMask);
    EXPECT_NE(d, a);
    f.pool->serveCommands();
    EXPECT_EQ(f.pool->zonesOf(a), nullptr);
    ASSERT_NE(f.pool->zonesOf(d), nullptr);  // a missing zone file loads with no zones
    EXPECT_TRUE(f.pool->zonesOf(d)->empty());
    // An empty name is refused with 0.
    EXPECT_EQ(f.pool->requestMap(""), 0);
}

// Sample paths also match regardless of case, and a missing file takes a slot that later requests
// share, so the three maps use two slots.
TEST(SamplePool, SamplesAreDecodedOncePerPath) {
    PoolFixture f;
    f.zoneFile("one.sfz", 1);
    writeText(f.folder.path() / "two.sfz", "<region> sample=ONE.SFZ_0.WAV\n<region> sample=missing.wav");
    writeText(f.folder.path() / "three.sfz", "<region> sample=missing.wav");
    const int32_t one = f.pool->requestMap("one.sfz");
    const int32_t two = f.pool->requestMap("two.sfz");
    const int32_t three = f.pool->requestMap("three.sfz");
    f.pool->serveCommands();
    const auto& zonesTwo = *f.pool->zonesOf(two);
    EXPECT_EQ(f.pool->zonesOf(one)->at(0).sampleId, zonesTwo.at(0).sampleId);
    EXPECT_EQ(f.pool->zonesOf(three)->at(0).sampleId, zonesTwo.at(1).sampleId);  // not tried again
    EXPECT_EQ(f.pool->slotCount.load(), 2);
    EXPECT_FALSE(f.pool->sample(zonesTwo[0].sampleId)->levels[0].empty());
    EXPECT_TRUE(f.pool->sample(zonesTwo[1].sampleId)->levels[0].empty());
    EXPECT_EQ(f.pool->sample(zonesTwo[0].sampleId ^ (1 << kSampleIdIndexBits)), nullptr);
    EXPECT_EQ(f.pool->sample(kNoSample), nullptr);
}

// Map entries run out first; then nonexistent files fill every sample slot, since a failed load
// still occupies one.
TEST(SamplePool, FullTablesRefuseCleanly) {
    PoolFixture f;
    for (int i = 0; i < kSampleMapCount; ++i)
        EXPECT_NE(f.pool->requestMap(("m" + std::to_string(i) + ".sfz").c_str()), 0);
    EXPECT_EQ(f.pool->requestMap("one-too-many.sfz"), 0);
    EXPECT_NE(f.pool->requestMap("m7.sfz"), 0);  // known names still share
    f.pool->serveCommands();
    for (int i = 0; i < kSampleSlotCount; ++i)
        EXPECT_NE(f.pool->findOrLoadSample(f.folder.file("s" + std::to_string(i)), -1, -1), kNoSample);
    EXPECT_EQ(f.pool->findOrLoadSample(f.folder.file("last"), -1, -1), kNoSample);
}

// The ring holds pending commands from readIndex up to writeIndex, wrapping at kPoolRingSize; a
// load should abort only when a posted command frees its map or quits. With read at the last entry
// and write at 1, only the two loads are pending, so neither aborts; moving write to 2 posts
// FreeMap 4, which aborts map 4 only; posting Quit aborts map 3 as well.
TEST(SamplePool, AbortCheckSeesExactlyThePendingCommands) {
    PoolFixture f;
    auto check = [&](int32_t mapIndex) {
        LoadAbortCheck c;
        c.commands = f.pool->commands;
        c.readIndex = &f.pool->readIndex;
        c.writeIndex = &f.pool->writeIndex;
        c.mapIndex = mapIndex;
        return c.shouldAbort();
    };
    using T = PoolCommandType;
    // Writes a command straight into the ring without posting it, so writeIndex alone decides what
    // counts as pending.
    auto put = [&](int32_t at, T type, int32_t map) { f.pool->commands[at] = {static_cast<int32_t>(type), map}; };
    // Pending: the load being served at the ring's last entry, then a wrap to entry 0.
    put(kPoolRingSize - 2, T::FreeMap, 3);  // already served
    put(kPoolRingSize - 1, T::LoadMap, 3);
    put(0, T::LoadMap, 4);
    put(1, T::FreeMap, 4);  // written but not yet posted
    f.pool->readIndex = kPoolRingSize - 1;
    f.pool->writeIndex = 1;
    EXPECT_FALSE(check(3));
    EXPECT_FALSE(check(4));
    f.pool->writeIndex = 2;
    EXPECT_TRUE(check(4));
    EXPECT_FALSE(check(3));
    put(2, T::Quit, -1);
    f.pool->writeIndex = 3;
    EXPECT_TRUE(check(3));
    // readIndex equal to writeIndex leaves nothing pending for the pool to serve when the fixture
    // ends.
    f.pool->readIndex = 3;  // all served
}

// The long map has 100 one-second samples, giving time to observe a progress strictly between 0
// and 1 and to release mid-load.
TEST(SamplePool, LoaderThreadLoadsAndReleaseStopsALongLoad) {
    PoolFixture f;
    f.zoneFile("small.sfz", 3);
    f.zoneFile("long.sfz", 100, 44100);
    ASSERT_TRUE(f.pool->startThread());
    const int32_t small = f.pool->requestMap("small.sfz");
    ASSERT_TRUE(waitUntil([&] { return f.pool->zonesOf(small) != nullptr; }));
    EXPECT_EQ(f.pool->zonesOf(small)->size(), 3u);
    EXPECT_EQ(getSampleLoadProgress(), kNoLoadInProgress);

    const int32_t before = f.pool->slotCount.load();
    const int32_t handle = f.pool->requestMap("long.sfz");
    float progress = kNoLoadInProgress;
    ASSERT_TRUE(waitUntil([&] { return (progress = getSampleLoadProgress()) > 0.0f; }));
    EXPECT_LT(progress, 1.0f);
    f.pool->releaseMap(handle);
    SampleMap& map = f.entry(handle);
    ASSERT_TRUE(waitUntil([&] { return map.state.load() == static_cast<int32_t>(SampleMapState::Free); }));
    // Fewer than 100 new slots shows the load stopped before decoding every sample.
    EXPECT_LT(f.pool->slotCount.load() - before, 100);
    EXPECT_TRUE(map.zones.empty());
    EXPECT_EQ(getSampleLoadProgress(), kNoLoadInProgress);
}

// With an hour of idle wait, loads can only finish promptly if each post wakes the waiting thread;
// the sleeps ensure the loader is waiting before each post.
TEST(SamplePool, EveryPostWakesTheWaitingLoader) {
    PoolFixture f;
    f.zoneFile("a.sfz", 2);
    f.zoneFile("b.sfz", 1);
    f.pool->idleWaitMs = 3600 * 1000;  // looking again by itself would take an hour
    ASSERT_TRUE(f.pool->startThread());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the loader finds the ring empty and waits
    const int32_t a = f.pool->requestMap("a.sfz");
    ASSERT_TRUE(waitUntil([&] { return f.pool->isLoaded(a); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    int32_t b = 0;  // the audio thread's form posts the same way
    // The try form reports success and writes the handle through its second argument.
    ASSERT_TRUE(f.pool->tryRequestMap("b.sfz", b));
    ASSERT_TRUE(waitUntil([&] { return f.pool->isLoaded(b); }));
    EXPECT_EQ(f.pool->zonesOf(b)->size(), 1u);
    f.pool->releaseMap(a);
    SampleMap& map = f.entry(a);
    ASSERT_TRUE(waitUntil([&] { return map.state.load() == static_cast<int32_t>(SampleMapState::Free); }));
    f.pool.reset();  // the quit wakes it too: the thread ends without waiting out the hour
}

// A live reader keeps the zones alive after the last release: new readers get null, but the entry
// is freed only once the reader is destroyed.
TEST(SamplePool, ZonesBeingReadAreNotFreed) {
    PoolFixture f;
    f.zoneFile("z.sfz", 2);
    ASSERT_TRUE(f.pool->startThread());
    const int32_t handle = f.pool->requestMap("z.sfz");
    ASSERT_TRUE(waitUntil([&] { return f.pool->isLoaded(handle); }));
    SampleMap& map = f.entry(handle);
    {
        SampleMapReader reader(f.pool.get(), handle);
        ASSERT_NE(reader.zones(), nullptr);
        f.pool->releaseMap(handle);
        EXPECT_EQ(SampleMapReader(f.pool.get(), handle).zones(), nullptr);  // no new readers
        std::this_thread::sleep_for(std::chrono::milliseconds(250));      // give the loader its chance
        EXPECT_EQ(reader.zones()->size(), 2u);
        EXPECT_NE(map.state.load(), static_cast<int32_t>(SampleMapState::Free));
    }
    EXPECT_TRUE(waitUntil([&] { return map.state.load() == static_cast<int32_t>(SampleMapState::Free); }));
}

TEST(SamplePool, DestroyingThePoolDuringALoadReturns) {
    PoolFixture f;
    f.zoneFile("long.sfz", 100, 44100);
    ASSERT_TRUE(f.pool->startThread());
    f.pool->requestMap("long.sfz");
    f.pool->requestMap("queued-behind.sfz");
    ASSERT_TRUE(waitUntil([] { return getSampleLoadProgress() > 0.0f; }));
    // The second map is still queued behind the long load; reset must return anyway and clear the
    // progress.
    f.pool.reset();  // posts the quit and waits for the thread
    EXPECT_EQ(getSampleLoadProgress(), kNoLoadInProgress);
}

// The try forms report whether they succeeded instead of waiting. Releasing the only holder resets
// the entry's handle to kUnusedEntryId at once; serveCommands then processes the queued load and
// free.
TEST(SamplePool, TryFormsNeverWait) {
    PoolFixture f;
    int32_t handle = -1;
    ASSERT_TRUE(f.pool->tryRequestMap("a.sfz", handle));
    EXPECT_NE(handle, 0);
    EXPECT_TRUE(f.pool->tryReleaseMap(handle));
    EXPECT_EQ(f.entry(handle).handle.load(), kUnusedEntryId);
    f.pool->serveCommands();
}
