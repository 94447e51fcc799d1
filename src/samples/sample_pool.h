#pragma once
// The process-wide sample pool: decoded samples and sample maps (the zone lists of zone files), shared
// by every plug-in instance of the process, with its one loader thread.
//
// Callers ask for a map by zone-file name and get a handle at once; the loader thread reads the zone
// file, decodes each region's sample once (cached by path for the pool's whole life) and then marks the
// map loaded. Requests and releases reach the loader as commands through a ring. Handles and sample ids
// carry a non-zero random tag above their entry index, so 0 never names a map and a handle that outlived
// its entry finds nothing.
//
// Threads: producers (parameter and program-load threads, plug-in destruction) post under one small
// lock; the audio thread only tries that lock (tryRequestSampleMap, tryReleaseSampleMap) and never
// waits for it. Every post wakes the loader at once (a semaphore, which takes no lock). The audio thread
// reads zones through SampleMapReader, which keeps the loader from freeing them while they are read.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "samples/sample_data.h"
#include "samples/zone_file.h"

struct OsThread;
struct OsWakeup;

constexpr int32_t kSampleSlotCount = 512;
constexpr int32_t kSampleMapCount = 256;
constexpr int32_t kSampleIdIndexBits = 9;
constexpr int32_t kMapHandleIndexBits = 8;
constexpr int32_t kSampleIdIndexMask = (1 << kSampleIdIndexBits) - 1;
constexpr int32_t kMapHandleIndexMask = (1 << kMapHandleIndexBits) - 1;
// Tags are never 0, so 0 marks a free entry and is never a valid handle or sample id.
constexpr int32_t kUnusedEntryId = 0;
constexpr int32_t kNoSample = 0;
// A map entry has at most one load and one free pending (it is taken again only once its free has been
// served), plus the final quit: the ring can never fill.
constexpr int32_t kPoolRingSize = 1024;
static_assert(kPoolRingSize > 2 * kSampleMapCount + 1, "the command ring must hold every pending command");
// The loader waits this long at most on an empty ring; every posted command wakes it at once.
constexpr int32_t kLoaderIdleSleepMs = 100;
constexpr float kNoLoadInProgress = -1.0f;
constexpr size_t kMapNameReserve = 256;  // map names up to this length are stored without allocating

// An object that owns a worker thread: run is the thread's body.
class Spawnable {
public:
    virtual void run() = 0;

protected:
    ~Spawnable() = default;
};

enum class SampleMapState : int32_t { Free = 0, Queued = 1, Loaded = 2 };
enum class PoolCommandType : int32_t { LoadMap = 0, FreeMap = 1, Quit = 2 };

// One decoded sample.
struct SampleSlot {
    std::atomic<int32_t> id{kUnusedEntryId};  // stored once the sample is decoded
    uint32_t pathHash = 0;                     // hashName of the full path; 0 while never taken
    SampleData data;
};

// One zone list.
struct SampleMap {
    std::atomic<int32_t> handle{kUnusedEntryId};
    int32_t users = 0;
    std::atomic<int32_t> state{static_cast<int32_t>(SampleMapState::Free)};
    std::string name;  // relative to the samples folder; cleared on release
    uint32_t nameHash = 0;
    std::vector<SampleZone> zones;
    std::atomic<int32_t> readers{0};  // SampleMapReaders holding this entry
};

struct PoolCommand {
    int32_t type = static_cast<int32_t>(PoolCommandType::Quit);
    int32_t mapIndex = -1;
};

// What the loader hands to loadZoneFile so that a long load notices when it is no longer wanted.
struct LoadAbortCheck {
    const PoolCommand* commands = nullptr;
    int32_t ringSize = kPoolRingSize;
    const std::atomic<int32_t>* readIndex = nullptr;
    const std::atomic<int32_t>* writeIndex = nullptr;
    int32_t mapIndex = -1;

    // True when a pending command frees this map or ends the pool. Thread: loader.
    bool shouldAbort() const;
};

class SamplePoolImpl final : public Spawnable {
public:
    // samplesFolder: the folder zone files are read from and sample paths are confined to.
    explicit SamplePoolImpl(const std::string& samplesFolder);
    ~SamplePoolImpl();  // posts the quit, waits for the loader thread, frees everything
    SamplePoolImpl(const SamplePoolImpl&) = delete;
    SamplePoolImpl& operator=(const SamplePoolImpl&) = delete;

    // Starts the loader thread. False when no thread could be created (maps then never load).
    bool startThread();
    void run() override;  // Thread: loader

    // Thread: any but audio (blocks on the pool lock). 0 when every map entry is in use.
    int32_t requestMap(const char* name);
    void releaseMap(int32_t handle);
    // Thread: audio. False, changing nothing, when the lock is busy at the moment.
    bool tryRequestMap(const char* name, int32_t& handle);
    bool tryReleaseMap(int32_t handle);

    // Thread: any. Constant time; none for a stale id or handle.
    const SampleData* sample(int32_t id) const;
    bool isLoaded(int32_t handle) const;
    const std::vector<SampleZone>* zonesOf(int32_t handle) const;  // unguarded: loader or tests

    // Thread: loader. The id of the sample at path, decoding it on first use; kNoSample when every slot is
    // taken. Loop points in level-0 frames, negative for none.
    int32_t findOrLoadSample(const std::string& path, int32_t loopStart, int32_t loopEnd);

    // Serves the commands pending now, without the thread (tests drive the loader this way).
    void serveCommands();

    const std::string samplesFolder;
    // The longest the loader waits on an empty ring before it looks again; set before startThread.
    int32_t idleWaitMs = kLoaderIdleSleepMs;

    SampleSlot slots[kSampleSlotCount];
    std::atomic<int32_t> slotCount{0};
    SampleMap maps[kSampleMapCount];
    int32_t mapCount = 0;  // under the lock
    PoolCommand commands[kPoolRingSize];
    std::atomic<int32_t> readIndex{0};
    std::atomic<int32_t> writeIndex{0};

private:
    friend class SampleMapReader;
    friend class SamplePoolLock;
    int32_t requestLocked(const char* name);
    void releaseLocked(int32_t handle);
    // Under the lock; wakes the loader (a semaphore post: no lock, no wait, so the audio thread's tries
    // may post too).
    void post(PoolCommandType type, int32_t mapIndex);
    int32_t drawTag(uint32_t& state);
    // Serves one command; false for the quit.
    bool serve(const PoolCommand& command);

    std::mutex lock;
    uint32_t mapTagState = 1;     // under the lock
    uint32_t sampleTagState = 2;  // loader thread only
    OsThread* thread = nullptr;
    OsWakeup* wakeup = nullptr;  // signalled by every post; the loader waits on it while the ring is empty
};

// Scoped read access to a loaded map's zones, for the audio thread: while it lives the loader does not
// free the zones. Thread: any; no lock, no allocation.
class SampleMapReader {
public:
    explicit SampleMapReader(int32_t handle);  // on the process-wide pool
    SampleMapReader(SamplePoolImpl* pool, int32_t handle);
    ~SampleMapReader();
    SampleMapReader(const SampleMapReader&) = delete;
    SampleMapReader& operator=(const SampleMapReader&) = delete;

    const std::vector<SampleZone>* zones() const { return zones_; }

private:
    SampleMap* map_ = nullptr;
    const std::vector<SampleZone>* zones_ = nullptr;
};

// Holds the process-wide pool's lock for a group of map requests and releases (a sample choice that
// releases its old map and requests a new one in one step). With wait false (the audio thread) it only
// tries the lock; held() then says whether the group may run. Without a pool there is nothing to guard:
// held() is true, requests give 0 and releases do nothing. Thread: any.
class SamplePoolLock {
public:
    explicit SamplePoolLock(bool wait);
    bool held() const { return held_; }
    int32_t request(const char* name);  // requires held()
    void release(int32_t handle);       // requires held()

private:
    SamplePoolImpl* pool_;
    std::unique_lock<std::mutex> guard_;
    bool held_ = false;
};

// ---- the process-wide pool ----

// One more user of the pool; the first creates it and starts its loader thread. Thread: host (plug-in
// construction).
void acquireSamplePool();
// The same with the samples folder the pool uses when this call creates it (tests, tools).
void acquireSamplePool(const std::string& samplesFolder);
// One user less; the last destroys the pool, waiting for the loader thread. Thread: host.
void releaseSamplePool();
// The pool while some plug-in holds it, else null. Thread: any.
SamplePoolImpl* getSamplePool();

// The handle of the map of a zone file (relative name), posting a load when the map is new; 0 without a
// pool or when every map entry is in use. Thread: any but audio.
int32_t requestSampleMap(const char* name);
// Drops one holder of a map; the last frees it. Stale handles and no pool do nothing. Thread: any but audio.
void releaseSampleMap(int32_t handle);
// The audio thread's forms: false, changing nothing, when the pool lock is busy at the moment.
bool tryRequestSampleMap(const char* name, int32_t& handle);
bool tryReleaseSampleMap(int32_t handle);

// The sample of a valid id, else null. Samples live as long as the pool. Thread: any.
const SampleData* getSample(int32_t id);
// The zones of a loaded map, else null (also while it is queued). The audio thread uses SampleMapReader
// instead, which keeps the zones alive while they are read. Thread: any.
const std::vector<SampleZone>* getSampleMapZones(int32_t handle);

// -1 while no zone file is being read, else the fraction of the file passed. Thread: any (editor idle).
float getSampleLoadProgress();
void setSampleLoadProgress(float progress);  // Thread: loader

// The samples folder of the data folder beside the module.
std::string defaultSamplesFolder();
