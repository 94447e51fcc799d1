// Preset files: the stamp search, file names, checked reads, saves that replace a file whole or leave it
// alone, and loading and saving through the plug-in (preset flag, program name, save counter, the state
// lock against a host's chunk calls).

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "engine/synth_engine.h"
#include "params/parameter_registry.h"
#include "plugin/kutrem_tavro.h"
#include "presets/preset_file.h"
#include "presets/preset_test_support.h"
#include "os/os.h"
#include "state/chunk_bytes.h"
#include "state/chunk_resolution.h"
#include "state/program_chunk.h"

namespace {

namespace fs = std::filesystem;
using preset_test::bytesOf;
using preset_test::readAll;
using preset_test::TempFolder;

// Counts the display-update requests the plug-in sends to its host. Tests reset it to zero right
// before the step they measure. It is atomic because one test calls the plug-in from a second
// thread while the main thread also works with it.
std::atomic<int> displayUpdates{0};

// The host callback handed to every test plug-in. It answers the version query with kVstVersion,
// counts display updates, and returns 0 for every other opcode.
VstIntPtr VSTCALLBACK countingHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    if (opcode == audioMasterVersion) return kVstVersion;
    if (opcode == audioMasterUpdateDisplay) ++displayUpdates;
    return 0;
}

// Each test gets a fresh plug-in wired to countingHost and its own temporary folder. Both are
// destroyed when the test ends, so no state carries over between tests.
struct PresetThroughPlugin : ::testing::Test {
    std::unique_ptr<kutrem_tavro> plugin = std::make_unique<kutrem_tavro>(countingHost);
    TempFolder folder;

    // Finds a parameter record through the engine's registry by its identifier. The identifier
    // must be one the registry knows, because the index from indexOf is used directly.
    ParameterRecord& record(const char* id) {
        ParameterRegistry& registry = *plugin->engine->registry;
        return registry[registry.indexOf(id)];
    }
    std::string name() { return preset_test::programNameOf(*plugin); }
    std::vector<uint8_t> chunk() { return preset_test::presetChunkOf(*plugin); }
    // The float value a chunk stores for a record.
    float storedValue(const std::vector<uint8_t>& bytes, const char* id) {
        const size_t n = plugin->engine->registry->records.size();
        // The layout read here is: the stamp, then 4 bytes per record, then 4 bytes, then the
        // program name, then one 4-byte big-endian float per record in registry order. For
        // example, with 100 records and a record at index 3, the value starts at kChunkStampSize +
        // 400 + 4 + kProgramNameSize + 12.
        const size_t at = kChunkStampSize + 4 * n + 4 + kProgramNameSize + 4 * static_cast<size_t>(plugin->engine->registry->indexOf(id));
        return readFloatBE(&bytes[at]);
    }
};

// Takes a by value, so it returns a new vector with b appended. The tests use it to put junk or a
// file header in front of a chunk.
std::vector<uint8_t> concat(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// findBytes returns a pointer to the first complete copy of kChunkAuthor within the given size, or
// nullptr if there is none.
TEST(PresetFile, FindBytesFindsTheFirstWholeOccurrence) {
    const std::string stamp = kChunkAuthor;
    const std::string junk(100, 'K');
    const std::string twice = junk + stamp + "one" + stamp + "two";
    const auto* data = reinterpret_cast<const uint8_t*>(twice.data());
    // The first copy of the stamp sits after 100 junk bytes, so the result is data + 100 and not
    // the later copy.
    EXPECT_EQ(findBytes(data, twice.size(), kChunkAuthor), data + 100);
    // Cut inside the stamp: the part at the end is no match.
    const std::string cut = junk + stamp.substr(0, 10);
    EXPECT_EQ(findBytes(reinterpret_cast<const uint8_t*>(cut.data()), cut.size(), kChunkAuthor), nullptr);
    // The size bounds the search even when the bytes after it would complete the stamp.
    EXPECT_EQ(findBytes(data, 100 + 15, kChunkAuthor), nullptr);
    // A size of zero finds nothing, even though the pointer is valid.
    EXPECT_EQ(findBytes(data, 0, kChunkAuthor), nullptr);
}

TEST(PresetFile, FileNamesAreSafeOnBothSystems) {
    struct Case {
        const char* programName;
        const char* proposed;
    };
    const Case cases[] = {
        {"A/B: C?", "A_B_ C_.tvp"}, {"", "Untitled.tvp"},        {".hidden", "_hidden.tvp"},
        {"..", "_..tvp"},           {"Tab\there", "Tab_here.tvp"}, {"<>\"\\|*", "______.tvp"},
        {"Warm Pad", "Warm Pad.tvp"},
    };
    for (const Case& c : cases) EXPECT_EQ(proposedPresetFileName(c.programName), c.proposed) << c.programName;
    // "." and ".." are not escaped here but replaced as a whole by kUntitledPresetName.
    EXPECT_EQ(safePresetFileName("."), kUntitledPresetName);
    EXPECT_EQ(safePresetFileName(".."), kUntitledPresetName);
    // sanitizeFileName takes a writable array. A name with nothing to replace makes it return
    // false.
    char name[] = "ok name";
    EXPECT_FALSE(sanitizeFileName(name));
}

// The name is the last path part. Only the exact lowercase ".tvp" ending is removed, and only when
// something comes before it, so "/a/.tvp" stays ".tvp" and "Pad.TVP" keeps its ending.
TEST(PresetFile, ProgramNameFromTheSavedPath) {
    struct Case {
        const char* path;
        const char* name;
    };
    const Case cases[] = {
        {"/a/b/Pad.tvp", "Pad"},         {"C:\\x\\Pad.tvp", "Pad"},      {"mixed\\a/Pad.tvp", "Pad"},
        {"/a/Pad.TVP", "Pad.TVP"},       {"/a/Pad.tvp.old", "Pad.tvp.old"}, {"/a/abc", "abc"},
        {"/a/.tvp", ".tvp"},             {"Lead.fxp", "Lead.fxp"},
    };
    for (const Case& c : cases) EXPECT_EQ(programNameFromPresetPath(c.path), c.name) << c.path;
    // Both '\\' and '/' count as separators. A path with neither has an empty folder part.
    EXPECT_EQ(lastPathPart("a\\b/c"), "c");
    EXPECT_EQ(pathBeforeLastPart("a\\b/c"), "a\\b");
    EXPECT_EQ(pathBeforeLastPart("c"), "");
}

// bytes starts non-empty so the test can show that every read replaces its contents, on success
// and on failure alike.
TEST(PresetFile, ReadsOnlyWholeRegularFilesUnderTheCap) {
    TempFolder folder;
    std::vector<uint8_t> bytes{1, 2, 3};
    std::string error;

    const std::string good = folder.write("good.tvp", bytesOf("abc"));
    EXPECT_TRUE(readPresetFile(good, bytes, error));
    EXPECT_EQ(bytes, bytesOf("abc"));

    const std::string empty = folder.write("empty.tvp");
    // An empty file is a successful read that yields no bytes, not an error.
    EXPECT_TRUE(readPresetFile(empty, bytes, error));
    EXPECT_TRUE(bytes.empty());

    folder.folder("folder.tvp");
    bytes = {1};
    // A folder with a preset name is refused, and the vector is emptied as well. The error text
    // includes the path.
    EXPECT_FALSE(readPresetFile(folder.path("folder.tvp").string(), bytes, error));
    EXPECT_TRUE(bytes.empty());
    EXPECT_NE(error.find("folder.tvp"), std::string::npos);

    // A FIFO is not a regular file. Opening it for reading would wait for a writer, so the type
    // check has to come before any open.
    const std::string fifo = folder.path("fifo.tvp").string();
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(readPresetFile(fifo, bytes, error));  // returns at once: never opened

    EXPECT_FALSE(readPresetFile(folder.path("missing.tvp").string(), bytes, error));

    const fs::path big = folder.path("big.tvp");
    folder.write("big.tvp");
    // resize_file grows the file with zero bytes. One byte over the cap fails and exactly the cap
    // succeeds, so the limit is inclusive.
    fs::resize_file(big, kMaxPresetFileSize + 1);
    EXPECT_FALSE(readPresetFile(big.string(), bytes, error));
    fs::resize_file(big, kMaxPresetFileSize);
    EXPECT_TRUE(readPresetFile(big.string(), bytes, error));
    EXPECT_EQ(bytes.size(), kMaxPresetFileSize);

    if (geteuid() != 0) {  // root reads anything
        const std::string locked = folder.write("locked.tvp", bytesOf("abc"));
        // With no permissions the open fails for an ordinary user.
        fs::permissions(locked, fs::perms::none);
        EXPECT_FALSE(readPresetFile(locked, bytes, error));
    }
}

// Each successful write replaces the whole content. Reading back checks that nothing of the longer
// "second" survives as a tail after "third".
TEST(PresetFile, WriteReplacesWholeOrLeavesTheOldFile) {
    TempFolder folder;
    std::string error;
    const fs::path target = folder.path("Pad.tvp");
    ASSERT_TRUE(writePresetFile(target.string(), bytesOf("first"), error)) << error;
    EXPECT_EQ(readAll(target), bytesOf("first"));
    ASSERT_TRUE(writePresetFile(target.string(), bytesOf("second"), error)) << error;
    EXPECT_EQ(readAll(target), bytesOf("second"));

    // Nothing to write is a failure, not an empty file.
    EXPECT_FALSE(writePresetFile(target.string(), {}, error));
    // After the refused empty write the file still holds its old bytes.
    EXPECT_EQ(readAll(target), bytesOf("second"));

    // A leftover temporary name is skipped, not reused or removed.
    const std::string leftover = std::string(kPresetSaveTempPrefix) + "0" + kPresetSaveTempSuffix;
    folder.write(leftover, bytesOf("someone else's"));
    ASSERT_TRUE(writePresetFile(target.string(), bytesOf("third"), error)) << error;
    EXPECT_EQ(readAll(target), bytesOf("third"));
    EXPECT_EQ(readAll(folder.path(leftover)), bytesOf("someone else's"));

    // The rename fails after the temporary file was written: a folder of that name holds a file.
    folder.write("Lead.tvp/inside", bytesOf("x"));
    EXPECT_FALSE(writePresetFile(folder.path("Lead.tvp").string(), bytesOf("new"), error));
    EXPECT_NE(error.find("Lead.tvp"), std::string::npos);
    // The folder and the file inside it are untouched.
    EXPECT_EQ(readAll(folder.path("Lead.tvp/inside")), bytesOf("x"));

    size_t files = 0;
    for (const auto& item : fs::directory_iterator(folder.path())) files += item.is_regular_file();
    EXPECT_EQ(files, 2u);  // Pad.tvp and the foreign temporary file: no temporary file of ours is left
}

// The temporary file's name does not grow with the preset's: a name at the file system's limit (255 bytes
// here) saves like any other.
TEST(PresetFile, NamesUpToTheSystemsLimitSave) {
    TempFolder folder;
    for (size_t length : {size_t{250}, size_t{255}}) {
        // The length includes ".tvp": 246 or 251 letters plus 4, for full names of 250 and 255
        // bytes.
        const std::string name = std::string(length - 4, 'n') + ".tvp";
        const fs::path target = folder.path(name);
        std::string error;
        EXPECT_TRUE(writePresetFile(target.string(), bytesOf("long"), error)) << length << ": " << error;
        EXPECT_EQ(readAll(target), bytesOf("long")) << length;
    }
    // Exactly two entries means both saves landed under their own names and no temporary file
    // remains.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 2);
}

// A failed save says why, in the system's words, on the line after the path.
TEST(PresetFile, AFailedSaveGivesTheSystemsReason) {
    TempFolder folder;
    // Turns an errno value into the generic category's text, which is what the save appends as its
    // reason.
    const auto reasonOf = [](int error) { return std::error_code(error, std::generic_category()).message(); };
    std::string error;

    EXPECT_FALSE(writePresetFile(folder.path("missing/Pad.tvp").string(), bytesOf("x"), error));
    // The message has three newline-separated parts: the heading, the path, then the reason. A
    // missing parent folder fails at open with ENOENT.
    EXPECT_EQ(error, "Can not open file for saving:\n" + folder.path("missing/Pad.tvp").string() + "\n" +
                         reasonOf(ENOENT));

    const std::string locked = folder.write("ro/Pad.tvp", bytesOf("old"));
    {
        preset_test::ReadOnlyFolder readOnly(folder.path("ro"));
        // Where the folder cannot be made read-only, this part is skipped and the rest of the test
        // still runs.
        if (readOnly.active()) {
            EXPECT_FALSE(writePresetFile(locked, bytesOf("new"), error));
            // A read-only folder refuses a user; one marked immutable refuses root too.
            const std::string reason = error.substr(error.rfind('\n') + 1);
            EXPECT_TRUE(reason == reasonOf(EACCES) || reason == reasonOf(EPERM)) << error;
        }
    }

    // The disk stops taking bytes part way (a file size limit stands in for a full disk): the write step
    // fails with the system's reason and no temporary file stays behind.
    struct rlimit before {};
    // The current file size limit is saved so it can be put back after the write.
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
    struct rlimit small = before;
    small.rlim_cur = 16;
    // Going past RLIMIT_FSIZE sends SIGXFSZ, which would end the process by default. Ignoring it
    // makes the write fail with EFBIG instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // 8192 bytes are far past the 16-byte limit, so the write step fails after the temporary file
    // was opened.
    const bool written = writePresetFile(folder.path("Big.tvp").string(), std::vector<uint8_t>(8192, 7), error);
    // The limit and the handler are restored before any expectation runs, so a failed check cannot
    // leave the process limited.
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(written);
    EXPECT_EQ(error, "Can not write file:\n" + folder.path("Big.tvp").string() + "\n" + reasonOf(EFBIG));
    // Neither the target nor the index-0 temporary file exists after the failure.
    EXPECT_FALSE(fs::exists(folder.path("Big.tvp")));
    EXPECT_FALSE(fs::exists(folder.path(std::string(kPresetSaveTempPrefix) + "0" + kPresetSaveTempSuffix)));
}

TEST(PresetFile, SaveIntoAReadOnlyFolderLeavesTheOldFile) {
    TempFolder folder;
    std::string error;
    const std::string target = folder.write("ro/Pad.tvp", bytesOf("old bytes"));
    preset_test::ReadOnlyFolder readOnly(folder.path("ro"));
    // The test is skipped, not failed, when the folder cannot be made read-only, for example on a
    // file system without the immutable attribute when running as root.
    if (!readOnly.active()) GTEST_SKIP() << "cannot make a folder read-only here";
    EXPECT_FALSE(writePresetFile(target, bytesOf("new bytes"), error));
    EXPECT_NE(error.find("Can not open file for saving"), std::string::npos);
    EXPECT_EQ(readAll(target), bytesOf("old bytes"));
    // One entry means the old file is alone and no temporary file was made.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path("ro")), fs::directory_iterator()), 1);
}

TEST_F(PresetThroughPlugin, LoadSkipsLeadingBytesAndNamesTheProgramAfterTheFile) {
    // The value 0.75 is captured in the chunk, then changed to 0.1 so that a successful load is
    // visible.
    record("O0Amp").setPlain(0.75f);
    plugin->setProgramName64("stored name");
    const std::vector<uint8_t> saved = chunk();
    record("O0Amp").setPlain(0.1f);

    const std::vector<uint8_t> junk(100, 0x4B);  // 'K', the stamp's first letter
    // write creates the Bank/Cat folders as needed.
    const std::string path = folder.write("Bank/Cat/Warm.tvp", concat(junk, saved));
    displayUpdates = 0;
    std::string error;
    // The program name comes from the argument, so "stored name" in the chunk is not used.
    ASSERT_TRUE(loadPresetFile(*plugin, path, "Warm", error)) << error;
    EXPECT_FLOAT_EQ(record("O0Amp").getPlain(), 0.75f);
    EXPECT_EQ(name(), "Warm");
    // One load gives exactly one display update.
    EXPECT_EQ(displayUpdates, 1);

    // A VST program file: the chunk after the standard header.
    std::vector<uint8_t> header = bytesOf("CcnK");
    // The header is 60 bytes: "CcnK" at the start, "FPCh" at offset 8, and zeros everywhere else.
    // The load still finds the chunk that follows it.
    header.resize(60, 0);
    std::memcpy(&header[8], "FPCh", 4);
    // The value is changed again so the second load can be seen to take effect.
    record("O0Amp").setPlain(0.2f);
    const std::string fxp = folder.write("Bank/Cat/Lead.fxp", concat(header, saved));
    ASSERT_TRUE(loadPresetFile(*plugin, fxp, "Lead", error)) << error;
    EXPECT_FLOAT_EQ(record("O0Amp").getPlain(), 0.75f);
    EXPECT_EQ(name(), "Lead");
}

TEST_F(PresetThroughPlugin, AFailedLoadChangesNothing) {
    const std::vector<uint8_t> saved = chunk();
    record("O0Amp").setPlain(0.3f);
    plugin->setProgramName64("Mine");
    displayUpdates = 0;

    // cut holds only the first 10 bytes of a chunk behind 100 filler bytes.
    std::vector<uint8_t> cut(saved.begin(), saved.begin() + 10);
    cut.insert(cut.begin(), 100, 1);
    const std::vector<uint8_t> otherProduct = [&] {
        std::vector<uint8_t> bytes = saved;
        // The product field that follows the author field is overwritten, so the stamp belongs to
        // another product.
        std::memcpy(&bytes[kChunkAuthorSize], "Other###", kChunkProductSize);
        return bytes;
    }();
    // tooShort keeps the first 40 bytes of the chunk, too few for a whole one.
    const std::vector<uint8_t> tooShort(saved.begin(), saved.begin() + 40);
    const std::string files[] = {folder.write("cut.tvp", cut), folder.write("other.tvp", otherProduct),
                                 folder.write("short.tvp", tooShort), folder.write("empty.tvp")};
    for (const std::string& file : files) {
        std::string error;
        // Each bad file fails with a message and leaves both the parameter value and the program
        // name as they were.
        EXPECT_FALSE(loadPresetFile(*plugin, file, "Loaded", error)) << file;
        EXPECT_FALSE(error.empty());
        EXPECT_FLOAT_EQ(record("O0Amp").getPlain(), 0.3f) << file;
        EXPECT_EQ(name(), "Mine") << file;
    }
    folder.folder("dir.tvp");
    std::string error;
    EXPECT_FALSE(loadPresetFile(*plugin, folder.path("dir.tvp").string(), "Loaded", error));
    // No failed load, the folder one included, sent a display update.
    EXPECT_EQ(displayUpdates, 0);
}

TEST_F(PresetThroughPlugin, PresetLoadKeepsTheParametersMarkedToSurvive) {
    record("MasterV").setPlain(0.3f);
    record("O0Amp").setPlain(0.6f);
    const std::string path = folder.write("p.tvp", chunk());
    record("MasterV").setPlain(1.5f);
    record("O0Amp").setPlain(0.1f);
    std::string error;
    ASSERT_TRUE(loadPresetFile(*plugin, path, "p", error)) << error;
    // MasterV is marked to survive a preset load, so its value from before the load stays.
    EXPECT_FLOAT_EQ(record("MasterV").getPlain(), 1.5f);  // kept
    EXPECT_FLOAT_EQ(record("O0Amp").getPlain(), 0.6f);    // loaded
}

TEST_F(PresetThroughPlugin, SaveStoresTheCounterAsOneAndLeavesThePluginsCounter) {
    // GLC is set to 5 so the test can tell the plug-in's counter apart from the 1 that each file
    // stores.
    plugin->engine->GLC = 5.0f;
    std::string error;
    const fs::path first = folder.path("First Try.tvp");
    ASSERT_TRUE(savePresetFile(*plugin, first.string(), error)) << error;
    ASSERT_TRUE(savePresetFile(*plugin, folder.path("again.tvp").string(), error)) << error;
    EXPECT_EQ(plugin->engine->GLC, 5.0f);
    for (const fs::path& file : {first, folder.path("again.tvp")}) {
        const std::vector<uint8_t> bytes = readAll(file);
        ASSERT_GE(bytes.size(), kChunkStampSize);
        EXPECT_EQ(std::memcmp(bytes.data(), kChunkStampWritten, kChunkStampSize), 0);
        EXPECT_EQ(storedValue(bytes, "GLC"), 1.0f);
    }
    // After a successful save the program is named after the last saved path, without ".tvp".
    EXPECT_EQ(name(), "again");
    // The first file carries the name it was saved under.
    const std::vector<uint8_t> bytes = readAll(first);
    const size_t nameAt = static_cast<size_t>(plugin->programChunk->getProgramNameOffset());
    // EXPECT_STREQ reads up to the first NUL, so the stored name must be terminated within the
    // name field.
    EXPECT_STREQ(reinterpret_cast<const char*>(&bytes[nameAt]), "First Try");
}

TEST_F(PresetThroughPlugin, AFailedSaveKeepsTheOldName) {
    plugin->setProgramName64("Before");
    // Taken.tvp is a folder holding a file, so the save cannot replace it.
    folder.write("Taken.tvp/inside");
    std::string error;
    EXPECT_FALSE(savePresetFile(*plugin, folder.path("Taken.tvp").string(), error));
    EXPECT_EQ(name(), "Before");
    EXPECT_FALSE(error.empty());
}

TEST_F(PresetThroughPlugin, HostChunksStayWholeWhileTheEditorSaves) {
    ParameterRegistry& registry = *plugin->engine->registry;
    const ChunkIdentifierIndex index(registry);
    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::atomic<int> checked{0};
    // GLC is read before the host thread starts. Each effGetChunk raises it by one and saves do
    // not, so with GLC at 0 and 37 host requests it ends at 37.
    const float counter = plugin->engine->GLC;  // before the host thread's first request
    // The host's state thread: asks for the chunk and checks that it parses whole.
    std::thread host([&] {
        while (!done.load()) {
            void* data = nullptr;
            const VstInt32 size = plugin->dispatcher(effGetChunk, 0, 0, &data, 0.0f);
            ParsedChunk parsed;
            // A chunk counts as bad when it is empty, fails to parse, or does not cover every
            // registry record.
            if (size <= 0 || !parseProgramChunk(index, static_cast<const uint8_t*>(data), static_cast<size_t>(size), parsed) ||
                parsed.targets.size() != registry.records.size())
                ++bad;
            ++checked;
        }
    });
    std::string error;
    for (int i = 0; i < 1000; ++i) {
        const std::string path = folder.path("Save " + std::to_string(i % 4) + ".tvp").string();
        // The 1000 saves cycle through four file names, so each name is replaced many times while
        // the host thread keeps asking for chunks.
        ASSERT_TRUE(savePresetFile(*plugin, path, error)) << error;
    }
    done = true;
    host.join();
    EXPECT_EQ(bad.load(), 0);
    // At least one request must have happened, or the check would prove nothing.
    EXPECT_GT(checked.load(), 0);
    // Only the host's own requests count.
    EXPECT_EQ(plugin->engine->GLC, counter + static_cast<float>(checked.load()));
}

TEST_F(PresetThroughPlugin, AMissingFileIsReportedAndTheRestLoads) {
    // A program whose first oscillator plays a sample map this installation lacks.
    ParameterRegistry& registry = *plugin->engine->registry;
    // This value shows that the rest of the program still loads when the sample map is missing.
    record("O0Amp").setPlain(0.45f);
    std::vector<uint8_t> bytes;
    plugin->copyPresetChunk(bytes);
    const size_t n = registry.records.size();
    // The offset follows the same layout as storedValue. The O0R-S slot receives the big-endian
    // hash of the sample map's name.
    const size_t at = kChunkStampSize + 4 * n + 4 + kProgramNameSize + 4 * static_cast<size_t>(registry.indexOf("O0R-S"));
    writeWordBE(&bytes[at], hashName("Gone Strings.sfz"));
    // Cuts the chunk back to its fixed-size part, then appends a dictionary block that lists only
    // the missing name.
    bytes.resize(static_cast<size_t>(plugin->programChunk->getChunkBaseSize()));
    writeDictionaryBlock(bytes, std::vector<std::string>{"Gone Strings.sfz"});
    const std::string path = folder.write("gone.tvp", bytes);
    record("O0Amp").setPlain(0.1f);

    std::vector<std::string> shown;
    // The hook collects message texts instead of showing them. The previous hook is restored right
    // after the load, before any assertion that could end the test.
    const OsMessageHook previous = osSetMessageHook([&](const std::string&, const std::string& text) { shown.push_back(text); });
    std::string error;
    const bool loaded = loadPresetFile(*plugin, path, "gone", error);
    osSetMessageHook(previous);
    EXPECT_TRUE(loaded) << error;
    // Exactly one message, naming the missing file, and the load still reports success.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_NE(shown[0].find("Gone Strings.sfz"), std::string::npos);
    EXPECT_FLOAT_EQ(record("O0Amp").getPlain(), 0.45f);
}
