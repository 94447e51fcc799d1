/*
 * Provides an X display for tests: it starts at most one Xvfb per process and points DISPLAY at
 * it, opens and closes host windows, and reads a window's pixels. ensure caches its outcome in a
 * function-local singleton, so repeated calls return the first reason; an empty reason means
 * usable. Xvfb reports the display number it picked through a pipe given by -displayfd, and an
 * atexit handler stops it. openHostWindow connects through DISPLAY, so it needs ensure to have
 * succeeded first.
 */
#include "gui/x11_test_server.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>

namespace {

// Each colon-separated entry is tried as a folder holding an executable program. /usr/bin is
// always appended last, and /usr/bin:/bin is used when PATH is unset.
bool onPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    all += ":/usr/bin";
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos)
            end = all.size();
        const std::string candidate = all.substr(start, end - start) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// One virtual X server for the test program, started on a display number it picks itself.

}  // namespace

VirtualServer& VirtualServer::instance() {
    static VirtualServer s;
    return s;
}

std::string VirtualServer::ensure() {
    VirtualServer& s = instance();
    // Later calls return the cached reason and start nothing.
    if (s.tried)
        return s.reason;
    s.tried = true;
    if (!onPath("Xvfb")) {
        // An existing DISPLAY is used as is, with an empty reason.
        if (std::getenv("DISPLAY"))
            return s.reason;
        s.reason = "Xvfb is not installed and DISPLAY is not set";
        return s.reason;
    }
    int fds[2];
    if (pipe(fds) != 0) {
        s.reason = "no pipe";
        return s.reason;
    }
    const pid_t pid = fork();
    // In the child, Xvfb writes the display number and a newline to the pipe's write end. If exec
    // fails, _exit closes the pipe, so the parent reads end-of-file.
    if (pid == 0) {
        close(fds[0]);
        const std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1100x800x24", "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    // The parent closes its write end so a dead child shows up as end-of-file rather than a wait
    // until the deadline.
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls in 100 ms steps for up to 10 s and reads one byte at a time until a newline, an error
    // or end-of-file.
    while (std::chrono::steady_clock::now() < deadline) {
        if (poll(&p, 1, 100) > 0) {
            char c = 0;
            if (read(fds[0], &c, 1) != 1)
                break;
            if (c == '\n')
                break;
            number += c;
        }
    }
    close(fds[0]);
    if (pid <= 0 || number.empty()) {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        s.reason = "Xvfb did not start";
        return s.reason;
    }
    s.pid = pid;
    // A reported "99" becomes DISPLAY=":99" for this process and its children.
    setenv("DISPLAY", (":" + number).c_str(), 1);
    // The lambda captures nothing, so it converts to the function pointer atexit needs; it
    // terminates and reaps the server.
    std::atexit([] {
        if (instance().pid > 0) {
            kill(instance().pid, SIGTERM);
            waitpid(instance().pid, nullptr, 0);
        }
    });
    return s.reason;
}

PixelImage grabX11Window(Display* display, unsigned long window, int32_t width, int32_t height) {
    PixelImage image(width, height);
    // Opaque black is the result when the window cannot be read.
    std::fill(image.pixels.begin(), image.pixels.end(), 0xFF000000u);
    // Flushes pending drawing requests before reading back.
    XSync(display, False);
    XImage* shot = XGetImage(display, window, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                             AllPlanes, ZPixmap);
    if (!shot) return image;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            image.pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)] =
                0xFF000000u | (static_cast<uint32_t>(XGetPixel(shot, x, y)) & 0xFFFFFFu);
    XDestroyImage(shot);
    return image;
}

HostWindow openHostWindow(int32_t width, int32_t height) {
    HostWindow host;
    host.display = XOpenDisplay(nullptr);
    if (host.display == nullptr) return host;
    // Placed at 0,0 of the root window with no border.
    host.window = XCreateSimpleWindow(host.display, DefaultRootWindow(host.display), 0, 0,
                                      static_cast<unsigned>(width), static_cast<unsigned>(height), 0, 0, 0);
    XMapWindow(host.display, host.window);
    XSync(host.display, False);
    return host;
}

void closeHostWindow(Display* display, unsigned long window) {
    if (display == nullptr) return;
    XDestroyWindow(display, window);
    XCloseDisplay(display);
}
