// Only regular files are read: a FIFO, a device or a folder named like a script, cycle, zone file or
// sample is refused at once instead of blocking its reader; files are never written through a link.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "arp/arp_ops.h"
#include "arp/script_library.h"
#include "os/os.h"
#include "osc/wave_bank.h"
#include "samples/audio_file_reader.h"
#include "samples/sample_files.h"
#include "samples/sample_pool.h"

namespace fs = std::filesystem;
using namespace sample_files;

namespace {

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs work on a thread; should it still run after a few seconds (blocked in opening a FIFO), every
// FIFO of the list is opened from the other end and closed again, which releases the blocked call, and the
// call counts as blocked.
bool returnsAtOnce(const std::vector<fs::path>& fifos, const std::function<void()>& work) {
    // Atomic because the worker writes it while this thread polls it.
    std::atomic<bool> done{false};
    // The lambda captures by reference, which holds only because the worker is always joined
    // before returning.
    std::thread worker([&] {
        work();
        done = true;
    });
    const auto start = std::chrono::steady_clock::now();
    bool blocked = false;
    while (!done) {
        // After 3 s the call counts as blocked, and every 5 ms poll from then on opens both ends
        // again until work returns.
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(3)) {
            blocked = true;
            for (const fs::path& fifo : fifos) {
                // A non-blocking read open of a FIFO returns at once and frees a writer blocked in
                // open. A non-blocking write open only succeeds while a reader waits, and then
                // frees that reader.
                for (int mode : {O_WRONLY, O_RDONLY}) {
                    const int fd = open(fifo.c_str(), mode | O_NONBLOCK);
                    if (fd >= 0) close(fd);
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    worker.join();
    // A call freed by the FIFO opens still returns false, even though work finished.
    return !blocked;
}

// Uses EXPECT rather than ASSERT so the path is returned, and the test goes on, even if mkfifo
// fails.
fs::path makeFifo(const fs::path& path) {
    fs::create_directories(path.parent_path());
    EXPECT_EQ(mkfifo(path.c_str(), 0600), 0) << path;
    return path;
}

TEST(RegularFiles, OpenRefusesFifosFoldersAndDevicesAtOnce) {
    TempFolder folder;
    // The FIFO carries a ".wav" name, so only its file type, not its name, can get it refused.
    const fs::path fifo = makeFifo(folder.path() / "pipe.wav");
    fs::create_directories(folder.path() / "sub.wav");
    writeText(folder.path() / "plain.txt", "plain");
    fs::create_symlink(folder.path() / "plain.txt", folder.path() / "linked.txt");
    struct Case {
        fs::path path;
        const char* mode;
        bool opens;
    } cases[] = {
        {fifo, "rb", false},
        {fifo, "wb", false},
        {folder.path() / "sub.wav", "rb", false},
        {"/dev/zero", "rb", false},
        {"/dev/null", "wb", false},
        {folder.path() / "missing.wav", "rb", false},
        {folder.path() / "plain.txt", "rb", true},
        {folder.path() / "linked.txt", "rb", true},  // links are followed for reading
    };
    for (const Case& c : cases) {
        FILE* file = nullptr;
        // Each open runs under returnsAtOnce with the FIFO to free it, so a case that blocks is
        // reported instead of hanging the test.
        EXPECT_TRUE(returnsAtOnce({fifo}, [&] { file = osOpenFile(c.path.string(), c.mode); })) << c.path;
        EXPECT_EQ(file != nullptr, c.opens) << c.path << " " << c.mode;
        // "plain" is 5 bytes and fread asks for 8; the zeroed buffer keeps the string ending after
        // them.
        if (file != nullptr && c.opens) {
            char text[8] = {};
            EXPECT_EQ(std::fread(text, 1, sizeof text, file), 5u);
            EXPECT_EQ(std::string(text), "plain");
        }
        // Also closes a file opened against expectation, so no handle leaks into later cases.
        if (file != nullptr) std::fclose(file);
    }
}

TEST(RegularFiles, WritingReplacesALinkInsteadOfFollowingIt) {
    TempFolder folder;
    TempFolder outside;
    const fs::path target = outside.path() / "precious.txt";
    writeText(target, "keep me");
    const fs::path log = folder.path() / "assembler.log";
    // The log name is a link to a file in another folder; the checks below require that file to
    // keep its text and the link to become a regular file.
    fs::create_symlink(target, log);
    FILE* file = osOpenFile(log.string(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("fresh", file);
    std::fclose(file);
    EXPECT_EQ(readAll(target), "keep me");
    EXPECT_FALSE(fs::is_symlink(log));
    EXPECT_EQ(readAll(log), "fresh");
    // A regular file is rewritten from the start as before.
    file = osOpenFile(log.string(), "wb");
    ASSERT_NE(file, nullptr);
    std::fputs("new", file);
    std::fclose(file);
    EXPECT_EQ(readAll(log), "new");
}

TEST(RegularFiles, LoadersSkipFifosNamedLikeTheirFiles) {
    TempFolder folder;
    // Each FIFO sits where its loader scans and carries that loader's extension.
    const fs::path cycle = makeFifo(folder.path() / "cycles" / "pipe.wav");
    const fs::path script = makeFifo(folder.path() / "arps" / "pipe.txt");
    const fs::path zones = makeFifo(folder.path() / "samples" / "pipe.sfz");
    const fs::path sample = makeFifo(folder.path() / "samples" / "pipe.wav");
    // A regular zone file whose region names the FIFO sample, so the pool's sample loading meets
    // the FIFO through it.
    writeText(folder.path() / "samples" / "uses_pipe.sfz", "<region> sample=pipe.wav key=60\n");
    // Every call frees all four FIFOs, since any loader might be the one stuck.
    const std::vector<fs::path> fifos = {cycle, script, zones, sample};

    EXPECT_TRUE(returnsAtOnce(fifos, [&] {
        WaveBank bank((folder.path() / "cycles").string());
        // The folder holds only the FIFO, so the bank has just the computed cycles.
        EXPECT_EQ(bank.size(), kComputedCycleCount);
    }));
    EXPECT_TRUE(returnsAtOnce(fifos, [&] {
        OpRegistry ops;
        registerOps(ops);
        std::vector<ArpCode> scripts;
        std::vector<std::string> names;
        loadArpFile(scripts, names, script.string(), "pipe.txt", ops, nullptr);
        EXPECT_TRUE(names.empty());
        // The test deletes each registered op itself.
        for (Op* op : ops) delete op;
    }));
    EXPECT_TRUE(returnsAtOnce(fifos, [&] {
        AudioFileReader reader;
        reader.open(sample.string());
        EXPECT_FALSE(reader.isValid());
    }));
    // The loader thread finishes both maps (without zones) and the pool closes.
    EXPECT_TRUE(returnsAtOnce(fifos, [&] {
        auto pool = std::make_unique<SamplePoolImpl>((folder.path() / "samples").string());
        // ASSERT in a lambda returns only from the lambda; the worker still finishes and sets
        // done.
        ASSERT_TRUE(pool->startThread());
        // a names the FIFO zone file directly; b names the regular zone file whose sample is the
        // FIFO.
        const int32_t a = pool->requestMap("pipe.sfz");
        const int32_t b = pool->requestMap("uses_pipe.sfz");
        const auto start = std::chrono::steady_clock::now();
        // Waits at most 2 s, under returnsAtOnce's 3 s, so an unfinished map fails here first.
        while (!(pool->isLoaded(a) && pool->isLoaded(b)) &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(2)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_TRUE(pool->isLoaded(a) && pool->isLoaded(b));
        // Resetting inside work makes closing the pool part of what must return at once.
        pool.reset();
    }));
}

}  // namespace
