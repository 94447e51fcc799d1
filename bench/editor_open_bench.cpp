// The editor's open as a host sees it: the first open in a process (the skin is decoded), a reopen of
// the same editor, and a second instance's editor opened while the first one is open; off screen and in
// a window on a virtual X server (Xvfb, started here; skipped without it). The time is that of the open
// call alone (manual time); counters: "idle_ms", the first idle after it (the first whole drawing), and
// "added_MB", the resident memory that the open and drawn editor adds to the process.
//
// Every run is a child process of its own (no instance ever exists in the benchmark's own process), so
// that each open meets the process as a host's would: "reopen_second" 0 is a first open, 1 a reopen,
// 2 a second instance's editor.

#include <benchmark/benchmark.h>

#include <X11/Xlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>

#include "editor/gui_editor.h"
#include "gui/kit.h"
#include "gui/kit_testing.h"
#include "gui/x11_test_server.h"
#include "plugin/kutrem_tavro.h"

namespace {

VstIntPtr VSTCALLBACK benchHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
    return opcode == audioMasterVersion ? kVstVersion : 0;
}

double residentMb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double millisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

enum Where : int64_t { kOffScreen = 0, kXvfb = 1 };

// Where the editors of one benchmark open: off screen, or inside a host-made window on Xvfb.
class Parent {
public:
    explicit Parent(int64_t where) {
        if (where == kOffScreen) {
            kitSetOffscreenOnly(true);
            handle = reinterpret_cast<void*>(1);  // any non-null value opens an off-screen frame
            return;
        }
        kitSetOffscreenOnly(false);
        reason = VirtualServer::ensure();
        if (!reason.empty()) return;
        display = XOpenDisplay(nullptr);
        if (!display) {
            reason = "no X display";
            return;
        }
        window = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, guiEditor::kWidth,
                                     guiEditor::kHeight, 0, 0, 0);
        XMapWindow(display, window);
        XSync(display, False);
        handle = reinterpret_cast<void*>(static_cast<uintptr_t>(window));
    }
    ~Parent() {
        if (display) {
            XDestroyWindow(display, window);
            XCloseDisplay(display);
        }
        kitSetOffscreenOnly(false);
    }
    Parent(const Parent&) = delete;
    Parent& operator=(const Parent&) = delete;

    void* handle = nullptr;
    std::string reason;  // why the editors cannot open here; empty when they can

private:
    Display* display = nullptr;
    Window window = 0;
};

struct OpenFigures {
    double openMs = 0.0;
    double idleMs = 0.0;
    double addedMb = 0.0;
    bool opened = false;
};

OpenFigures openAndDraw(guiEditor& editor, void* parent) {
    OpenFigures figures;
    const double before = residentMb();
    const auto start = std::chrono::steady_clock::now();
    figures.opened = editor.open(parent);
    figures.openMs = millisecondsSince(start);
    const auto drawn = std::chrono::steady_clock::now();
    editor.idle();
    figures.idleMs = millisecondsSince(drawn);
    figures.addedMb = residentMb() - before;
    return figures;
}

enum Scenario : int64_t { kFirstOpen = 0, kReopen = 1, kSecondInstance = 2 };

// One run of a scenario in a fresh process: the figures of its measured open come back through a pipe.
// first open: an instance's editor opened once. reopen: the same editor opened, drawn and closed once
// before. second instance: another instance's editor opened and drawn before, and left open.
bool runInChild(int64_t scenario, int64_t where, OpenFigures& figures) {
    int fds[2];
    if (pipe(fds) != 0) return false;
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        OpenFigures measured;
        {
            Parent parent(where);
            if (parent.reason.empty()) {
                auto other = std::make_unique<kutrem_tavro>(benchHost);
                auto plugin = std::make_unique<kutrem_tavro>(benchHost);
                auto* editor = static_cast<guiEditor*>(plugin->getEditor());
                auto* otherEditor = static_cast<guiEditor*>(other->getEditor());
                if (scenario == kReopen) {
                    openAndDraw(*editor, parent.handle);
                    editor->close();
                } else if (scenario == kSecondInstance) {
                    openAndDraw(*otherEditor, parent.handle);
                }
                measured = openAndDraw(*editor, parent.handle);
                editor->close();
                otherEditor->close();
            }
        }
        const ssize_t written = write(fds[1], &measured, sizeof measured);
        _exit(written == static_cast<ssize_t>(sizeof measured) ? 0 : 1);
    }
    close(fds[1]);
    const ssize_t got = child > 0 ? read(fds[0], &figures, sizeof figures) : -1;
    close(fds[0]);
    int status = 0;
    if (child > 0) waitpid(child, &status, 0);
    return got == static_cast<ssize_t>(sizeof figures) && figures.opened;
}

// Arguments: scenario, where.
void BM_EditorOpen(benchmark::State& state) {
    // The virtual server is started here, once, so that the children share it.
    if (state.range(1) == kXvfb) {
        const std::string reason = VirtualServer::ensure();
        if (!reason.empty()) {
            state.SkipWithError(reason.c_str());
            return;
        }
    }
    double idleMs = 0.0;
    double addedMb = 0.0;
    int32_t count = 0;
    for (auto _ : state) {
        OpenFigures figures;
        if (!runInChild(state.range(0), state.range(1), figures)) {
            state.SkipWithError("the editor did not open");
            return;
        }
        state.SetIterationTime(figures.openMs / 1000.0);
        idleMs += figures.idleMs;
        addedMb += figures.addedMb;
        ++count;
    }
    if (count == 0) return;
    state.counters["idle_ms"] = idleMs / count;
    state.counters["added_MB"] = addedMb / count;
}
BENCHMARK(BM_EditorOpen)
    ->ArgNames({"reopen_second", "xvfb"})
    ->ArgsProduct({{kFirstOpen, kReopen, kSecondInstance}, {kOffScreen, kXvfb}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

}  // namespace
