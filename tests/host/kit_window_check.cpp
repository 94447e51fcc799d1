// tavro-kit-window: the view kit's Windows back-end in a real window (under wine with Xvfb in CI).
//
//   tavro-kit-window ARTIFACT_FOLDER [MODULE]
//
// Opens a frame in a top-level window of its own, draws a few views, takes a screenshot of the frame's
// child window and compares it with the frame's off-screen picture (both written as PNG files to the
// artifact folder), clicks a control and types into a text field through the system's input, asks a
// question with the message log set, answers the system's save dialog, and closes. With MODULE, and when
// that module declares an editor, it also opens the editor in a window of its own, takes a screenshot,
// clicks until the host hears of an automated parameter, and closes it. Prints one line per check and
// "N passed, N failed".

#include <algorithm>
#include <cstdio>
#include <memory>
#include <cstring>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include "gui/kit_controls.h"
#include "gui/kit_dialogs.h"
#include "gui/kit_draw_context.h"
#include "gui/kit_frame.h"
#include "gui/kit_native_window.h"
#include "host/plugin_host.h"
#include "os/os.h"
#include "os/os_win32.h"
#include "gui/kit_pixel_image.h"

namespace {

constexpr int32_t kFrameWidth = 240;
constexpr int32_t kFrameHeight = 120;
const CRect kSwatch(10, 10, 70, 50);      // filled red
const CRect kButton(90, 10, 150, 50);     // a control: grey, green once clicked
const CRect kTextField(10, 70, 200, 100);  // a text field
constexpr CColor kRed(220, 30, 40);
constexpr CColor kGrey(90, 90, 90);
constexpr CColor kGreen(30, 200, 60);

class Swatch : public CView {
public:
    Swatch(const CRect& size, CColor colour) : CView(size), colour(colour) {}
    void draw(CDrawContext* context) override {
        context->setFillColor(colour);
        context->fillRect(size);
    }

private:
    CColor colour;
};

// A control that toggles on a click and tells its listener, as the editor's buttons do.
class Button : public CControl {
public:
    Button(const CRect& size, CControlListener* listener) : CControl(size, listener, 7) {}
    void draw(CDrawContext* context) override {
        context->setFillColor(getValue() > 0.5f ? kGreen : kGrey);
        context->fillRect(size);
        setDirty(false);
    }
    int32_t onMouseDown(CPoint, int32_t buttons) override {
        if (!(buttons & kLButton)) return kMouseEventNotHandled;
        setValue(getValue() > 0.5f ? 0.0f : 1.0f);
        if (getListener()) getListener()->valueChanged(this);
        setDirty();
        return kMouseEventHandled;
    }
};

struct Listener : CControlListener {
    std::vector<int32_t> tags;
    std::string text;
    void valueChanged(CControl* control) override {
        tags.push_back(control->getTag());
        if (auto* field = dynamic_cast<CTextEdit*>(control)) text = field->getText();
    }
};

void pumpThread(int milliseconds) {
    const DWORD end = GetTickCount() + static_cast<DWORD>(milliseconds);
    do {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        Sleep(10);
    } while (static_cast<int32_t>(end - GetTickCount()) > 0);
}

// The child window's pixels as 0xFFRRGGBB, read back from the screen.
PixelImage screenshot(HWND window, int32_t width, int32_t height) {
    PixelImage image(width, height);
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = width;
    format.bmiHeader.biHeight = -height;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC screen = GetDC(window);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(memory, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, 0, 0, SRCCOPY);
    GdiFlush();
    const auto* pixels = static_cast<const uint32_t*>(bits);
    for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = pixels[i] | 0xFF000000u;
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, screen);
    return image;
}

// ---- a PNG writer without a library: stored (uncompressed) deflate blocks ----
uint32_t crc32Of(const uint8_t* data, size_t size, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

void putBigEndian(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(value >> shift));
}

void putChunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    putBigEndian(out, static_cast<uint32_t>(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out.insert(out.end(), body.begin(), body.end());
    putBigEndian(out, crc32Of(body.data(), body.size()));
}

bool writePng(const std::string& path, const PixelImage& image) {
    std::vector<uint8_t> raw;
    for (int32_t y = 0; y < image.height; ++y) {
        raw.push_back(0);  // no filter
        for (int32_t x = 0; x < image.width; ++x) {
            const uint32_t p = image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + x];
            raw.insert(raw.end(), {static_cast<uint8_t>(p >> 16), static_cast<uint8_t>(p >> 8), static_cast<uint8_t>(p)});
        }
    }
    std::vector<uint8_t> zlib = {0x78, 0x01};
    uint32_t a = 1, b = 0;
    for (uint8_t byte : raw) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        const size_t length = std::min<size_t>(65535, raw.size() - at);
        zlib.push_back(at + length >= raw.size() ? 1 : 0);
        zlib.insert(zlib.end(), {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                 static_cast<uint8_t>(~length), static_cast<uint8_t>(~length >> 8)});
        zlib.insert(zlib.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                    raw.begin() + static_cast<std::ptrdiff_t>(at + length));
        if (raw.empty()) break;
    }
    putBigEndian(zlib, b << 16 | a);
    std::vector<uint8_t> header;
    putBigEndian(header, static_cast<uint32_t>(image.width));
    putBigEndian(header, static_cast<uint32_t>(image.height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8-bit RGB
    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    putChunk(png, "IHDR", header);
    putChunk(png, "IDAT", zlib);
    putChunk(png, "IEND", {});
    FILE* file = osOpenFile(path, "wb");
    if (!file) return false;
    const bool ok = std::fwrite(png.data(), 1, png.size(), file) == png.size();
    return std::fclose(file) == 0 && ok;
}

uint32_t pixelAt(const PixelImage& image, int32_t x, int32_t y) {
    return image.pixels[static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)] |
           0xFF000000u;
}

int32_t differingPixels(const PixelImage& a, const PixelImage& b) {
    if (a.width != b.width || a.height != b.height) return a.width * a.height + 1;
    int32_t count = 0;
    for (int32_t y = 0; y < a.height; ++y)
        for (int32_t x = 0; x < a.width; ++x) count += pixelAt(a, x, y) != pixelAt(b, x, y);
    return count;
}

// A click through the system's input queue at a point of the frame's window.
void clickAt(HWND window, CPoint where) {
    POINT point{where.x, where.y};
    ClientToScreen(window, &point);
    SetCursorPos(point.x, point.y);
    INPUT inputs[2] = {};
    inputs[0].type = INPUT_MOUSE;
    inputs[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
    inputs[1].type = INPUT_MOUSE;
    inputs[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
    SendInput(2, inputs, sizeof(INPUT));
}

// Answers the next save dialog of this process from another thread, as a user would: types name into
// its file-name box and presses Save (or Cancel when name is empty). False when no dialog came.
struct DialogAnswerer {
    std::wstring name;
    bool answered = false;
    std::thread worker;

    void start() {
        worker = std::thread([this] {
            for (int i = 0; i < 500 && !answered; ++i) {
                HWND dialog = nullptr;
                while ((dialog = FindWindowExW(nullptr, dialog, L"#32770", nullptr)) != nullptr) {
                    DWORD process = 0;
                    GetWindowThreadProcessId(dialog, &process);
                    if (process == GetCurrentProcessId() && IsWindowVisible(dialog)) break;
                }
                if (dialog) {
                    if (!name.empty()) {
                        // The Explorer-style dialog's file-name box is cmb13, older ones edt1.
                        if (!SetDlgItemTextW(dialog, 0x47C, name.c_str())) SetDlgItemTextW(dialog, 0x480, name.c_str());
                    }
                    PostMessageW(dialog, WM_COMMAND, name.empty() ? IDCANCEL : IDOK, 0);
                    answered = true;
                    return;
                }
                Sleep(20);
            }
        });
    }
    void finish() {
        if (worker.joinable()) worker.join();
    }
};

bool uniform(const PixelImage& image) {
    for (uint32_t p : image.pixels) {
        if (p != image.pixels.front()) return false;
    }
    return true;
}

LRESULT CALLBACK parentProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string artifacts = argc > 1 ? argv[1] : ".";
    int passed = 0;
    int failed = 0;
    auto report = [&](bool ok, const char* name, const std::string& detail) {
        std::printf("%-6s %s: %s\n", ok ? "ok" : "FAILED", name, detail.c_str());
        std::fflush(stdout);
        (ok ? passed : failed) += 1;
        return ok;
    };

    // The host's window: a top-level window of this program.
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = parentProc;
    description.hInstance = GetModuleHandleW(nullptr);
    description.lpszClassName = L"TavroTestHost";
    description.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    RegisterClassExW(&description);
    HWND parent = CreateWindowExW(0, L"TavroTestHost", L"Kutrem Tavro kit test", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                  40, 40, kFrameWidth + 60, kFrameHeight + 80, nullptr, nullptr,
                                  description.hInstance, nullptr);
    if (!report(parent != nullptr, "host window", parent ? "made" : "no window (no display?)")) {
        std::printf("%d passed, %d failed\n", passed, failed);
        return 1;
    }
    SetForegroundWindow(parent);
    pumpThread(200);

    Listener listener;
    auto* frame = new CFrame(CRect(0, 0, kFrameWidth, kFrameHeight), parent, nullptr);
    HWND child = static_cast<HWND>(frame->getNativeHandle());
    report(child != nullptr && GetParent(child) == parent, "child window of the host's window",
           child ? "open" : "the frame made no window");
    frame->setBackground(nullptr);
    frame->addView(new Swatch(CRect(0, 0, kFrameWidth, kFrameHeight), CColor(20, 24, 32)));
    frame->addView(new Swatch(kSwatch, kRed));
    auto* button = new Button(kButton, &listener);
    frame->addView(button);
    auto* field = new CTextEdit(kTextField, &listener, 9, "Tavro");
    frame->addView(field);

    // ---- draw: the screenshot shows the off-screen picture ----
    frame->idle();
    pumpThread(300);
    frame->idle();
    PixelImage expected;
    frame->renderAll(expected);
    PixelImage shot = child ? screenshot(child, kFrameWidth, kFrameHeight) : PixelImage();
    writePng(artifacts + "/kit-window-offscreen.png", expected);
    writePng(artifacts + "/kit-window-screenshot.png", shot);
    const int32_t differing = child ? differingPixels(shot, expected) : -1;
    report(differing == 0, "screenshot equals the off-screen picture",
           std::to_string(differing) + " pixels differ (artifacts in " + artifacts + ")");
    report(child && pixelAt(shot, 40, 30) == (kRed.toPixel() | 0xFF000000u), "a known pixel",
           child ? "the swatch is red on screen" : "no window");

    // ---- react: a click reaches the control, its listener and the screen ----
    if (child) clickAt(child, CPoint(120, 30));
    for (int i = 0; i < 20 && listener.tags.empty(); ++i) {
        pumpThread(20);
        frame->idle();
    }
    frame->idle();
    pumpThread(100);
    frame->idle();
    PixelImage afterClick = child ? screenshot(child, kFrameWidth, kFrameHeight) : PixelImage();
    writePng(artifacts + "/kit-window-clicked.png", afterClick);
    report(listener.tags == std::vector<int32_t>{7} && child &&
               pixelAt(afterClick, 120, 30) == (kGreen.toPixel() | 0xFF000000u),
           "click on a control", std::to_string(listener.tags.size()) + " value change(s), button " +
                                     (child && pixelAt(afterClick, 120, 30) == (kGreen.toPixel() | 0xFF000000u)
                                          ? "green"
                                          : "not green"));

    // ---- keys: a click starts editing, typed letters and Return commit ----
    listener.tags.clear();
    if (child) clickAt(child, CPoint(100, 85));
    for (int i = 0; i < 20 && !field->isEditing(); ++i) {
        pumpThread(20);
        frame->idle();
    }
    if (child) {
        const char* keys = "ok";
        for (const char* k = keys; *k; ++k) {
            PostMessageW(child, WM_CHAR, static_cast<WPARAM>(*k), 1);
        }
        PostMessageW(child, WM_KEYDOWN, VK_RETURN, 1);
    }
    pumpThread(100);
    frame->idle();
    report(listener.text.size() >= 2 && listener.text.compare(listener.text.size() - 2, 2, "ok") == 0,
           "typing into a text field", "committed \"" + listener.text + "\"");

    // ---- dialogs: unattended (message log set), the question is logged and answered No ----
    const std::string log = artifacts + "/kit-window-messages.log";
    SetEnvironmentVariableA("TAVRO_MESSAGE_LOG", log.c_str());
    _putenv_s("TAVRO_MESSAGE_LOG", log.c_str());
    // The system's dialogs are modal: each answer comes before the call returns.
    bool yes = true;
    kitAskYesNo(frame, "C:\\x.tvp\nFile Exists, Do you want to overwrite?", "Kutrem Tavro",
                [&yes](bool answer) { yes = answer; });
    FILE* logged = osOpenFile(log, "rb");
    char line[256] = {};
    if (logged) {
        if (!std::fgets(line, sizeof line, logged)) line[0] = 0;
        std::fclose(logged);
    }
    line[std::strcspn(line, "\r\n")] = 0;
    report(!yes && std::strncmp(line, "Kutrem Tavro: C:\\x.tvp", 22) == 0, "question without a desktop",
           std::string("answered ") + (yes ? "Yes" : "No") + ", logged \"" + std::string(line).substr(0, 40) + "\"");

    // ---- the system's save dialog: a name typed in lands in the proposed folder with the default
    // extension, in UTF-8, and the process keeps its working folder ----
    KitSaveDialogRequest request;
    request.filters = {{"Tavro Presets (*.tvp)", "*.tvp"}, {"All Files (*.*)", "*.*"}};
    request.defaultExtension = "tvp";
    request.proposedPath = artifacts + "\\Init.tvp";
    wchar_t workingBefore[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, workingBefore);
    DialogAnswerer save;
    save.name = L"W\u00E4rme Preset";
    save.start();
    std::string chosen;
    bool saved = false;
    kitSaveFileDialog(frame, request, [&](bool answered, const std::string& path) {
        saved = answered;
        chosen = path;
    });
    save.finish();
    const std::string wanted = osNativePath(artifacts) + "\\W\xC3\xA4rme Preset.tvp";
    wchar_t workingAfter[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, workingAfter);
    const bool sameWorking = std::wcscmp(workingBefore, workingAfter) == 0;
    report(saved && _stricmp(chosen.c_str(), wanted.c_str()) == 0 && sameWorking, "save dialog",
           std::string(saved ? "chose " : "cancelled ") + chosen + (sameWorking ? "" : ", working folder moved"));
    // A proposed path longer than the dialog's buffer is cut, still terminated; cancelling changes nothing.
    request.proposedPath = artifacts + "\\" + std::string(3000, 'x') + ".tvp";
    DialogAnswerer cancel;
    cancel.start();
    std::string untouched = "unchanged";
    bool cancelled = false;
    kitSaveFileDialog(frame, request, [&](bool answered, const std::string& path) {
        cancelled = !answered;
        if (answered) untouched = path;
    });
    cancel.finish();
    report(cancel.answered && cancelled && untouched == "unchanged", "save dialog with a long proposed path",
           cancel.answered ? (cancelled ? "cancelled" : "chose " + untouched) : "no dialog came");

    // ---- close ----
    delete frame;
    report(child && !IsWindow(child), "close", child && !IsWindow(child) ? "the child window is gone" : "still there");
    DestroyWindow(parent);

    // ---- the module's editor, when it has one ----
    if (argc > 2) {
        std::string error;
        std::unique_ptr<PluginHost> host = PluginHost::load(argv[2], error);
        if (!report(host != nullptr, "module for the editor", host ? "loaded" : error)) {
            std::printf("%d passed, %d failed\n", passed, failed);
            return 1;
        }
        if (!(host->effect()->flags & effFlagsHasEditor)) {
            std::printf("skipped the editor: the module declares none yet\n");
        } else {
            host->start(44100.0f, 512);
            ERect* rect = nullptr;
            host->dispatch(effEditGetRect, 0, 0, &rect);
            const int32_t width = rect ? rect->right - rect->left : 0;
            const int32_t height = rect ? rect->bottom - rect->top : 0;
            HWND editorParent = CreateWindowExW(0, L"TavroTestHost", L"Kutrem Tavro editor", WS_POPUP | WS_VISIBLE,
                                                0, 0, std::max(width, 1), std::max(height, 1), nullptr, nullptr,
                                                description.hInstance, nullptr);
            host->dispatch(effEditOpen, 0, 0, editorParent);
            for (int i = 0; i < 10; ++i) {
                host->dispatch(effEditIdle);
                pumpThread(20);
            }
            HWND editor = FindWindowExW(editorParent, nullptr, nullptr, nullptr);
            report(editor != nullptr && width > 0 && height > 0, "editor opens in the host's window",
                   std::to_string(width) + " x " + std::to_string(height));
            PixelImage picture = editor ? screenshot(editor, width, height) : PixelImage();
            writePng(artifacts + "/editor-window.png", picture);
            report(editor && !uniform(picture), "editor draws", "artifact editor-window.png");
            // Clicks over a grid until a control tells the host of a change.
            host->recordTimeRequests(true);
            for (int32_t y = 12; editor && y < height && host->automationCalls().empty(); y += 24) {
                for (int32_t x = 12; x < width && host->automationCalls().empty(); x += 24) {
                    clickAt(editor, CPoint(x, y));
                    for (int i = 0; i < 3; ++i) {
                        pumpThread(10);
                        host->dispatch(effEditIdle);
                    }
                }
            }
            report(!host->automationCalls().empty(), "a click reaches the host as automation",
                   std::to_string(host->automationCalls().size()) + " automation call(s)");
            host->recordTimeRequests(false);
            // Inside begin and end of the same parameter, for the host's touch and latch automation, with
            // the time asked for just before the begin.
            const std::vector<PluginHost::EditCall>& calls = host->editCalls();
            const bool timeFirst = !calls.empty() && calls.front().opcode == audioMasterGetTime &&
                                   calls.front().mask == (kVstPpqPosValid | kVstTempoValid);
            bool bracketed = timeFirst && calls.size() >= 4 && calls[1].opcode == audioMasterBeginEdit &&
                             calls.back().opcode == audioMasterEndEdit;
            for (size_t i = 2; bracketed && i + 1 < calls.size(); ++i)
                bracketed = calls[i].opcode == audioMasterAutomate && calls[i].index == calls[1].index;
            report(bracketed && calls.back().index == calls[1].index,
                   "the change comes between begin and end, the time asked for first",
                   std::to_string(calls.size()) + " edit call(s)");
            host->dispatch(effEditClose);
            pumpThread(50);
            report(editor && !IsWindow(editor), "editor closes", editor && !IsWindow(editor) ? "window gone" : "still there");
            DestroyWindow(editorParent);
        }
    }
    std::printf("%d passed, %d failed\n", passed, failed);
    return failed == 0 ? 0 : 1;
}
