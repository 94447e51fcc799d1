/*
 * Test hooks over a process-wide off-screen flag and one dialog-injection state: tests queue
 * answers, each dialog calls kitTakeInjectedAnswer to record its request and pop the oldest
 * answer, and tests read the record back; kitClick and kitType only forward events to the frame's
 * dispatch methods.
 */
#include "gui/kit_testing.h"

#include <atomic>
#include <deque>

#include "gui/kit_frame.h"
#include "gui/kit_testing_internal.h"

namespace {
// Atomic, so reading and writing it from different threads is no data race.
std::atomic<bool> offscreenOnly{false};

// Only tests queue answers; dialogs run on the editor thread, which in a test is the test's thread.
struct DialogInjection {
    std::deque<KitDialogAnswer> answers;
    std::vector<KitDialogRecord> record;
};
DialogInjection& injection() {
    static DialogInjection state;
    return state;
}
}  // namespace

void kitSetOffscreenOnly(bool on) { offscreenOnly.store(on); }
bool kitIsOffscreenOnly() { return offscreenOnly.load(); }

void kitClick(CFrame* frame, CPoint where, int32_t buttons) {
    if (!frame)
        return;
    frame->dispatchMouseDown(where, buttons);
    // Press and release at the same point, with no move between them.
    frame->dispatchMouseUp(where, buttons);
}

void kitType(CFrame* frame, const char* text, bool withReturn) {
    if (!frame)
        return;
    // A null text types nothing; each byte becomes one key.
    for (const char* p = text ? text : ""; *p; ++p)
        frame->dispatchKeyDown(KitKey::fromChar(*p));
    if (withReturn)
        frame->dispatchKeyDown(KitKey::fromVirtual(kKitKeyReturn));
}

void kitInjectDialogAnswer(const KitDialogAnswer& answer) { injection().answers.push_back(answer); }

void kitResetDialogs() {
    injection().answers.clear();
    injection().record.clear();
}

std::vector<KitDialogRecord> kitTakeDialogRecord() {
    std::vector<KitDialogRecord> out;
    // Swapping leaves the stored record empty.
    out.swap(injection().record);
    return out;
}

bool kitTakeInjectedAnswer(const KitDialogRecord& record, KitDialogAnswer& answer) {
    DialogInjection& state = injection();
    // The record is for tests: keep it bounded when nobody reads it.
    if (state.record.size() < 1024)
        state.record.push_back(record);
    // Returns false and leaves answer untouched when nothing is queued.
    if (state.answers.empty())
        return false;
    answer = state.answers.front();
    state.answers.pop_front();
    return true;
}
