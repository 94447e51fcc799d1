/*
 * Each probe view, container and bitmap raises gLiveTestViews when built and lowers it when
 * destroyed, so a test that expects zero at its end shows that ownership released each object
 * exactly once. ProbeView and RecordingListener append their events to a shared EventLog, and
 * tests compare its joined string whole. The onPress and then hooks run test code in the middle of
 * a dispatch.
 */
#pragma once
// Small views for the kit's tests: they count their lives, record what reaches them and paint a colour.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "gui/kit.h"

struct EventLog {
    std::vector<std::string> events;
    void add(const std::string& e) { events.push_back(e); }
    // Entries are separated by single spaces with none leading, so "a" then "b" joins to "a b" and
    // an empty log joins to an empty string.
    std::string joined() const {
        std::string s;
        for (const std::string& e : events)
            s += (s.empty() ? "" : " ") + e;
        return s;
    }
};

// Counts live instances of the test views and bitmaps.
extern int gLiveTestViews;

class ProbeView : public CView {
public:
    // onMouseDown returns pressAnswer, so passing kMouseEventNotHandled makes a press fall through
    // to the view below.
    ProbeView(const CRect& r, const std::string& viewName, EventLog* eventLog = nullptr,
              int32_t pressAnswer = kMouseEventHandled)
        : CView(r), name(viewName), log(eventLog), answer(pressAnswer) {
        ++gLiveTestViews;
    }
    ~ProbeView() override { --gLiveTestViews; }

    int32_t onMouseDown(CPoint where, int32_t buttons) override {
        record("down", where, buttons);
        // The hook runs after the event is logged and before the answer returns, so views it
        // removes or adds change the tree while dispatch is still walking it.
        if (onPress)
            onPress();
        return answer;
    }
    int32_t onMouseMoved(CPoint where, int32_t buttons) override {
        record("move", where, buttons);
        return kMouseEventHandled;
    }
    int32_t onMouseUp(CPoint where, int32_t buttons) override {
        record("up", where, buttons);
        return kMouseEventHandled;
    }
    // Paints its size grown by `margin` pixels in `color`.
    void draw(CDrawContext* context) override {
        ++draws;
        CRect r = size;
        r.inset(-margin, -margin);
        context->setFillColor(color);
        context->drawRect(r, kDrawFilled);
    }

    std::string name;
    EventLog* log;
    int32_t answer;
    CColor color = kWhiteCColor;
    int32_t margin = 0;
    int draws = 0;
    std::function<void()> onPress;

private:
    // Entries read name:what(x,y,buttons), such as "knob:down(15,15,2)"; with no log nothing is
    // recorded.
    void record(const char* what, CPoint p, int32_t buttons) {
        if (log)
            log->add(name + ":" + what + "(" + std::to_string(p.x) + "," + std::to_string(p.y) + "," +
                     std::to_string(buttons) + ")");
    }
};

class ProbeContainer : public CViewContainer {
public:
    explicit ProbeContainer(const CRect& r) : CViewContainer(r) { ++gLiveTestViews; }
    ~ProbeContainer() override { --gLiveTestViews; }
};

class ProbeBitmap : public CBitmap {
public:
    ProbeBitmap(CFrame* frame, int32_t w, int32_t h) : CBitmap(frame, w, h) { ++gLiveTestViews; }
    ~ProbeBitmap() override { --gLiveTestViews; }
};

class RecordingListener : public CControlListener {
public:
    explicit RecordingListener(EventLog* eventLog) : log(eventLog) {}
    // Counts each call and keeps the last control before running the then hook.
    void valueChanged(CControl* control) override {
        ++calls;
        last = control;
        if (log)
            log->add("listener(" + std::to_string(control->getTag()) + ")");
        if (then)
            then(control);
    }
    EventLog* log;
    int calls = 0;
    CControl* last = nullptr;
    std::function<void(CControl*)> then;
};

// Pixel (x, y) of an image as 0xAARRGGBB.
uint32_t pixelAt(const PixelImage& image, int32_t x, int32_t y);
