// The view kit's compositing at the editor's size: a whole-window redraw (opening, page switches) and an
// idle that redraws a handful of small controls (knobs turning, meters moving).

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "gui/kit.h"

namespace {

// A knob-sized view that blends a half-transparent face from (left - 1, top - 1).
class FaceView : public CView {
public:
    FaceView(const CRect& r, CBitmap* f) : CView(r), face(f) {}
    void draw(CDrawContext* context) override {
        // Growing the 32 by 32 view by one pixel on every side gives 34 by 34, the size of the
        // face bitmap, so each draw blends outside the view's own bounds.
        CRect r = size;
        r.inset(-1, -1);
        face->draw(context, r);
    }
    CBitmap* face;
};

struct Editor {
    CFrame frame{CRect(0, 0, 1021, 715), nullptr, nullptr};
    std::vector<FaceView*> views;
    // One face bitmap is shared by all 300 views and released once, in the destructor.
    CBitmap* face = new CBitmap(nullptr, 34, 34);

    Editor() {
        auto* page = new CViewContainer(CRect(0, 0, 1021, 715));
        auto* ground = new CBitmap(nullptr, 1021, 715);
        std::vector<uint32_t> pixels(1021u * 715u, 0xff203040u);
        ground->uploadPixels(pixels.data(), pixels.size());
        page->setBackground(ground);
        ground->forget();
        std::vector<uint32_t> facePixels(34u * 34u);
        // The alpha byte cycles with the pixel index, so the face must be blended, not copied:
        // pixel 40 gets alpha 280 % 256 = 24.
        for (size_t i = 0; i < facePixels.size(); ++i)
            facePixels[i] = (static_cast<uint32_t>(i * 7 % 256) << 24) | 0x00c0c0c0u;
        face->uploadPixels(facePixels.data(), facePixels.size());
        // Views sit 25 to a row, 40 pixels apart, rows 55 apart: view 299 lands at (965, 610),
        // inside the 1021 by 715 window.
        for (int i = 0; i < 300; ++i) {
            auto* v = new FaceView(CRect(0, 0, 32, 32).moveTo(5 + (i % 25) * 40, 5 + (i / 25) * 55), face);
            page->addView(v);
            views.push_back(v);
        }
        frame.addView(page);
        // The first full drawing happens here, before any timed loop.
        frame.idle();
    }
    ~Editor() { face->forget(); }
};

void BM_KitWholeWindowRedraw(benchmark::State& state) {
    Editor editor;
    for (auto _ : state) {
        editor.frame.setDirty();
        editor.frame.idle();
    }
    state.counters["views"] = static_cast<double>(editor.views.size());
}
BENCHMARK(BM_KitWholeWindowRedraw)->Unit(benchmark::kMillisecond);

void BM_KitIdleWithEightDirtyControls(benchmark::State& state) {
    Editor editor;
    size_t next = 0;
    for (auto _ : state) {
        for (int i = 0; i < 8; ++i)
            editor.views[(next++ * 37) % editor.views.size()]->setDirty();
        editor.frame.idle();
    }
}
BENCHMARK(BM_KitIdleWithEightDirtyControls)->Unit(benchmark::kMicrosecond);

}  // namespace
