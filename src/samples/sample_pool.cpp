/*
 * Keeps one reference-counted sample pool for the process, in which zone files ("maps") are
 * requested by name and sample files are decoded once and shared. A request or release runs under
 * the pool mutex and posts a command to a ring that the loader thread drains in order: LoadMap
 * reads the zone file and its samples, FreeMap drops the zones once no SampleMapReader holds them,
 * and Quit ends the thread. Handles and sample ids pack an entry index with a random nonzero tag,
 * so a handle kept after its entry is reused fails the comparison instead of reaching another map.
 * acquireSamplePool must come before any request, and each acquire is matched by one
 * releaseSamplePool.
 */
#include "samples/sample_pool.h"

#include <new>

#include "os/os.h"
#include "os/thread.h"
#include "params/parameter_record.h"
#include "util/module_folder.h"

namespace {

constexpr uint32_t kRandomMultiplier = 214013;
constexpr uint32_t kRandomIncrement = 2531011;
constexpr int32_t kRandomRange = 32767;
constexpr int32_t kReaderWaitMs = 1;

// poolUsersLock guards only the user count and the creation or deletion of the pool; other threads
// read samplePool through the atomic without it.
std::mutex poolUsersLock;
int32_t samplePoolUsers = 0;  // under poolUsersLock
std::atomic<SamplePoolImpl*> samplePool{nullptr};
std::atomic<float> sampleLoadProgress{kNoLoadInProgress};

// Wraps the ring index, so with kPoolRingSize 4 the sequence runs 0, 1, 2, 3, 0.
int32_t nextIndex(int32_t index) { return index + 1 == kPoolRingSize ? 0 : index + 1; }

void poolThreadMain(void* argument) { static_cast<Spawnable*>(argument)->run(); }

}  // namespace

// ---- abort check ----

bool LoadAbortCheck::shouldAbort() const {
    // Scans the commands posted but not yet served. Further loads never abort the current one, a
    // free of another map does not either, but a free of this map or any other command (Quit)
    // does.
    const int32_t end = writeIndex->load(std::memory_order_acquire);
    for (int32_t i = readIndex->load(std::memory_order_relaxed); i != end; i = i + 1 == ringSize ? 0 : i + 1) {
        const PoolCommand& command = commands[i];
        if (command.type == static_cast<int32_t>(PoolCommandType::LoadMap))
            continue;
        if (command.type != static_cast<int32_t>(PoolCommandType::FreeMap) || command.mapIndex == mapIndex)
            return true;
    }
    return false;
}

// ---- the pool ----

SamplePoolImpl::SamplePoolImpl(const std::string& folder) : samplesFolder(folder) {
    // With this capacity reserved, a name of up to kMapNameReserve characters is assigned under
    // the lock without growing the string.
    for (SampleMap& map : maps)
        map.name.reserve(kMapNameReserve);
    wakeup = createOsWakeup();  // without one the loader only polls
}

SamplePoolImpl::~SamplePoolImpl() {
    {
        // Quit is posted under the lock like every other command, so it cannot interleave with a
        // request's post; the loader serves what was queued before it, then returns, and the join
        // waits for that.
        std::lock_guard<std::mutex> guard(lock);
        post(PoolCommandType::Quit, -1);
    }
    joinOsThread(thread);
    thread = nullptr;
    destroyOsWakeup(wakeup);
    wakeup = nullptr;
    // Maps and samples go with the members.
}

// Calling it again keeps the running thread; false means no thread could be started.
bool SamplePoolImpl::startThread() {
    if (!thread)
        thread = startOsThread(poolThreadMain, static_cast<Spawnable*>(this));
    return thread != nullptr;
}

// r is 0..32767 and r % 32767 folds 32767 to 0, so the tag is 1..32767: r = 0 and r = 32767 both
// give 1.
int32_t SamplePoolImpl::drawTag(uint32_t& state) {
    state = state * kRandomMultiplier + kRandomIncrement;
    const int32_t r = static_cast<int32_t>((state >> 16) & 0x7FFF);
    return 1 + r % kRandomRange;  // never 0
}

// The caller holds the lock, so there is one writer at a time; the command is filled before the
// release store of writeIndex, so the loader never reads half a command.
void SamplePoolImpl::post(PoolCommandType type, int32_t mapIndex) {
    const int32_t w = writeIndex.load(std::memory_order_relaxed);
    commands[w].type = static_cast<int32_t>(type);
    commands[w].mapIndex = mapIndex;
    writeIndex.store(nextIndex(w), std::memory_order_release);
    signalOsWakeup(wakeup);
}

// Maps are matched by name hash only; a second request for the same name adds a user and returns
// the same handle without a new load. A null or empty name gets handle 0.
int32_t SamplePoolImpl::requestLocked(const char* name) {
    if (!name || !*name)
        return 0;
    const uint32_t hash = hashName(name);
    for (int32_t i = 0; i < mapCount; ++i) {
        SampleMap& map = maps[i];
        if (map.nameHash == hash && map.handle.load(std::memory_order_relaxed) != kUnusedEntryId) {
            ++map.users;
            return map.handle.load(std::memory_order_relaxed);
        }
    }
    // Takes the first Free entry below mapCount, or appends one at mapCount.
    int32_t index = 0;
    while (index < mapCount && maps[index].state.load(std::memory_order_acquire) !=
                                   static_cast<int32_t>(SampleMapState::Free))
        ++index;
    // Reached only when mapCount is at capacity and no entry is Free, including entries whose free
    // the loader has not served yet.
    if (index == kSampleMapCount)
        return 0;  // every entry is in use
    SampleMap& map = maps[index];
    const int32_t handle = index | drawTag(mapTagState) << kMapHandleIndexBits;
    map.users = 1;
    map.name.assign(name);
    map.nameHash = hash;
    map.state.store(static_cast<int32_t>(SampleMapState::Queued), std::memory_order_relaxed);
    // The handle is stored last, with release, so a thread that sees it also sees the Queued state
    // and the name.
    map.handle.store(handle, std::memory_order_release);
    if (index == mapCount)
        ++mapCount;
    post(PoolCommandType::LoadMap, index);
    return handle;
}

void SamplePoolImpl::releaseLocked(int32_t handle) {
    const int32_t index = handle & kMapHandleIndexMask;
    // A zero, out-of-range or stale handle, such as one kept after its map was freed and its entry
    // reused, changes nothing.
    if (handle == kUnusedEntryId || index >= mapCount)
        return;
    SampleMap& map = maps[index];
    if (map.handle.load(std::memory_order_relaxed) != handle)
        return;
    if (--map.users > 0)
        return;
    map.name.clear();
    map.nameHash = 0;
    // The state stays Queued or Loaded until the loader has served the free, so the entry is not taken
    // again before then; the cleared handle stops new readers at once.
    map.handle.store(kUnusedEntryId, std::memory_order_seq_cst);
    post(PoolCommandType::FreeMap, index);
}

int32_t SamplePoolImpl::requestMap(const char* name) {
    std::lock_guard<std::mutex> guard(lock);
    return requestLocked(name);
}

void SamplePoolImpl::releaseMap(int32_t handle) {
    std::lock_guard<std::mutex> guard(lock);
    releaseLocked(handle);
}

bool SamplePoolImpl::tryRequestMap(const char* name, int32_t& handle) {
    std::unique_lock<std::mutex> guard(lock, std::try_to_lock);
    if (!guard.owns_lock())
        return false;
    handle = requestLocked(name);
    return true;
}

bool SamplePoolImpl::tryReleaseMap(int32_t handle) {
    std::unique_lock<std::mutex> guard(lock, std::try_to_lock);
    if (!guard.owns_lock())
        return false;
    releaseLocked(handle);
    return true;
}

const SampleData* SamplePoolImpl::sample(int32_t id) const {
    const int32_t index = id & kSampleIdIndexMask;
    // A sample id packs a slot index and a tag like a map handle; it matches only after the decode
    // has published it.
    if (id == kNoSample || index >= slotCount.load(std::memory_order_acquire))
        return nullptr;
    const SampleSlot& slot = slots[index];
    return slot.id.load(std::memory_order_acquire) == id ? &slot.data : nullptr;
}

bool SamplePoolImpl::isLoaded(int32_t handle) const {
    const int32_t index = handle & kMapHandleIndexMask;
    if (handle == kUnusedEntryId)
        return false;
    const SampleMap& map = maps[index];
    return map.handle.load(std::memory_order_acquire) == handle &&
           map.state.load(std::memory_order_acquire) == static_cast<int32_t>(SampleMapState::Loaded);
}

const std::vector<SampleZone>* SamplePoolImpl::zonesOf(int32_t handle) const {
    return isLoaded(handle) ? &maps[handle & kMapHandleIndexMask].zones : nullptr;
}

// Runs on the loader thread. Slots are matched by path hash, so a second zone naming the same file
// gets the first one's id, and its loop points are not applied.
int32_t SamplePoolImpl::findOrLoadSample(const std::string& path, int32_t loopStart, int32_t loopEnd) {
    uint32_t hash = hashName(path);
    if (hash == 0)
        hash = 1;  // 0 marks a slot never taken
    const int32_t count = slotCount.load(std::memory_order_relaxed);
    for (int32_t i = 0; i < count; ++i)
        if (slots[i].pathHash == hash)
            return slots[i].id.load(std::memory_order_relaxed);
    int32_t index = 0;
    while (index < count && slots[index].pathHash != 0)
        ++index;
    if (index == kSampleSlotCount)
        return kNoSample;
    SampleSlot& slot = slots[index];
    slot.pathHash = hash;
    slot.data.path = path;
    // The count is published before decoding and the id after, so sample() returns null for this
    // slot until the data is complete.
    if (index == count)
        slotCount.store(count + 1, std::memory_order_release);
    // A file that cannot be decoded keeps its slot with an empty sample and is not tried again.
    loadSampleFile(slot.data, loopStart, loopEnd);
    const int32_t id = index | drawTag(sampleTagState) << kSampleIdIndexBits;
    slot.id.store(id, std::memory_order_release);
    return id;
}

bool SamplePoolImpl::serve(const PoolCommand& command) {
    switch (static_cast<PoolCommandType>(command.type)) {
    // The zone file is read outside the lock, so requests and releases on other threads are not
    // held up by a long load.
    case PoolCommandType::LoadMap: {
        SampleMap& map = maps[command.mapIndex];
        std::string name;
        {
            // A release on another thread may clear the name: take a copy under the lock.
            std::lock_guard<std::mutex> guard(lock);
            name = map.name;
        }
        LoadAbortCheck check;
        check.commands = commands;
        check.ringSize = kPoolRingSize;
        check.readIndex = &readIndex;
        check.writeIndex = &writeIndex;
        check.mapIndex = command.mapIndex;
        try {
            loadZoneFile(*this, map.zones, name, check);
        } catch (const std::bad_alloc&) {
            std::vector<SampleZone>().swap(map.zones);
            setSampleLoadProgress(kNoLoadInProgress);
        }
        // Set Loaded even after an allocation failure, with an empty zone list, so isPending ends
        // instead of waiting forever.
        map.state.store(static_cast<int32_t>(SampleMapState::Loaded), std::memory_order_release);
        return true;
    }
    case PoolCommandType::FreeMap: {
        SampleMap& map = maps[command.mapIndex];
        // A reader that took the zones just before the release finishes first.
        while (map.readers.load(std::memory_order_seq_cst) != 0)
            osSleepMs(kReaderWaitMs);
        std::vector<SampleZone>().swap(map.zones);
        map.state.store(static_cast<int32_t>(SampleMapState::Free), std::memory_order_release);
        return true;
    }
    default:
        // Quit: false makes run and serveCommands stop without advancing the read index.
        return false;
    }
}

void SamplePoolImpl::run() {
    for (;;) {
        const int32_t r = readIndex.load(std::memory_order_relaxed);
        if (r == writeIndex.load(std::memory_order_acquire)) {
            // A post after this look signals the wakeup, which the wait then sees: nothing waits longer.
            waitOsWakeup(wakeup, idleWaitMs);
            continue;
        }
        if (!serve(commands[r]))
            return;  // quit: the thread ends, the index stays
        readIndex.store(nextIndex(r), std::memory_order_release);
    }
}

// Serves the queued commands on the calling thread until the ring is empty or Quit comes up.
void SamplePoolImpl::serveCommands() {
    for (;;) {
        const int32_t r = readIndex.load(std::memory_order_relaxed);
        if (r == writeIndex.load(std::memory_order_acquire) || !serve(commands[r]))
            return;
        readIndex.store(nextIndex(r), std::memory_order_release);
    }
}

// ---- scoped zone access ----

SampleMapReader::SampleMapReader(int32_t handle)
    : SampleMapReader(samplePool.load(std::memory_order_acquire), handle) {}

// A null pool or handle 0 leaves the reader empty, with no zones, so callers must check before
// use.
SampleMapReader::SampleMapReader(SamplePoolImpl* pool, int32_t handle) {
    if (!pool || handle == kUnusedEntryId)
        return;
    SampleMap& map = pool->maps[handle & kMapHandleIndexMask];
    // Count first, then check: a loader that saw no reader has already made the handle stale for us.
    map.readers.fetch_add(1, std::memory_order_seq_cst);
    if (map.handle.load(std::memory_order_seq_cst) == handle &&
        map.state.load(std::memory_order_acquire) == static_cast<int32_t>(SampleMapState::Loaded)) {
        map_ = &map;
        zones_ = &map.zones;
    } else {
        map.readers.fetch_sub(1, std::memory_order_seq_cst);
    }
}

SampleMapReader::~SampleMapReader() {
    if (map_)
        map_->readers.fetch_sub(1, std::memory_order_seq_cst);
}

// ---- grouped requests ----

SamplePoolLock::SamplePoolLock(bool wait) : pool_(samplePool.load(std::memory_order_acquire)) {
    if (!pool_) {
        held_ = true;
        return;
    }
    // With wait false the lock is only tried, so the audio thread never blocks; held_ then tells
    // the caller whether request and release will act.
    guard_ = wait ? std::unique_lock<std::mutex>(pool_->lock) : std::unique_lock<std::mutex>(pool_->lock, std::try_to_lock);
    held_ = guard_.owns_lock();
}

int32_t SamplePoolLock::request(const char* name) { return pool_ && held_ ? pool_->requestLocked(name) : 0; }

void SamplePoolLock::release(int32_t handle) {
    if (pool_ && held_)
        pool_->releaseLocked(handle);
}

// ---- the process-wide pool ----

void acquireSamplePool() { acquireSamplePool(std::string()); }

// Only the first acquire creates the pool and starts its loader, so a folder passed to a later
// call is ignored. An empty folder means defaultSamplesFolder().
void acquireSamplePool(const std::string& samplesFolder) {
    std::lock_guard<std::mutex> guard(poolUsersLock);
    if (samplePoolUsers++ > 0)
        return;
    SamplePoolImpl* pool = new SamplePoolImpl(samplesFolder.empty() ? defaultSamplesFolder() : samplesFolder);
    pool->startThread();
    samplePool.store(pool, std::memory_order_release);
}

void releaseSamplePool() {
    std::lock_guard<std::mutex> guard(poolUsersLock);
    // A release with no users is ignored; the last one deletes the pool, whose destructor stops
    // and joins the loader.
    if (samplePoolUsers == 0 || --samplePoolUsers > 0)
        return;
    delete samplePool.exchange(nullptr, std::memory_order_acq_rel);
}

SamplePoolImpl* getSamplePool() { return samplePool.load(std::memory_order_acquire); }

int32_t requestSampleMap(const char* name) {
    SamplePoolImpl* pool = getSamplePool();
    return pool ? pool->requestMap(name) : 0;
}

void releaseSampleMap(int32_t handle) {
    if (SamplePoolImpl* pool = getSamplePool())
        pool->releaseMap(handle);
}

bool tryRequestSampleMap(const char* name, int32_t& handle) {
    SamplePoolImpl* pool = getSamplePool();
    // Without a pool the call counts as done with handle 0, so callers do not retry forever.
    if (!pool) {
        handle = 0;
        return true;
    }
    return pool->tryRequestMap(name, handle);
}

bool tryReleaseSampleMap(int32_t handle) {
    SamplePoolImpl* pool = getSamplePool();
    return pool ? pool->tryReleaseMap(handle) : true;
}

const SampleData* getSample(int32_t id) {
    SamplePoolImpl* pool = getSamplePool();
    return pool ? pool->sample(id) : nullptr;
}

const std::vector<SampleZone>* getSampleMapZones(int32_t handle) {
    SamplePoolImpl* pool = getSamplePool();
    return pool ? pool->zonesOf(handle) : nullptr;
}

float getSampleLoadProgress() { return sampleLoadProgress.load(std::memory_order_relaxed); }
void setSampleLoadProgress(float progress) { sampleLoadProgress.store(progress, std::memory_order_relaxed); }

std::string defaultSamplesFolder() {
    // The samples folder sits in the data folder next to the module, joined with backslashes.
    return getModuleFolder() + "\\" + kDataFolderName + "\\samples";
}
