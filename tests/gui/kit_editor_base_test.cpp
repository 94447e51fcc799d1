// The editor base as the host drives it through the dispatcher: rectangle, open, idle, keys, close.
#include <gtest/gtest.h>

#include "gui/kit_test_support.h"
#include "gui/kit_testing.h"
#include "vst/aeff_gui_editor.h"
#include "vst/audio_effect.h"

namespace {

class SilentEffect : public AudioEffect {
public:
    SilentEffect() : AudioEffect(nullptr, 1, 0) {}
    void processReplacing(float**, float**, VstInt32) override {}
};

// An editor that builds a frame with one view, as a real editor's open does.
class FrameEditor : public AEffGUIEditor {
public:
    explicit FrameEditor(AudioEffect* effect) : AEffGUIEditor(effect) {
        rect.right = 120;
        rect.bottom = 80;
    }
    bool open(void* parentWindow) override {
        if (!AEffGUIEditor::open(parentWindow))
            return false;
        frame = new CFrame(CRect(0, 0, rect.right, rect.bottom), parentWindow, this);
        view = new ProbeView(CRect(10, 10, 30, 30), "v");
        frame->addView(view);
        return true;
    }
    void close() override {
        delete frame;
        frame = nullptr;
        view = nullptr;
        AEffGUIEditor::close();
    }
    ProbeView* view = nullptr;
};

TEST(KitEditorBase, HostOpensIdlesAndClosesTheEditorThroughTheDispatcher) {
    gLiveTestViews = 0;
    kitSetOffscreenOnly(true);  // any parent pointer will do
    SilentEffect effect;
    auto* editor = new FrameEditor(&effect);
    AEffect* record = effect.getAeffect();
    int fakeParent = 0;

    ERect* rect = nullptr;
    EXPECT_EQ(record->dispatcher(record, effEditGetRect, 0, 0, &rect, 0.0f), 1);  // also while closed
    ASSERT_NE(rect, nullptr);
    EXPECT_EQ(rect->right, 120);
    EXPECT_EQ(rect->bottom, 80);
    EXPECT_EQ(record->dispatcher(record, effEditGetRect, 0, 0, nullptr, 0.0f), 0);

    for (int round = 0; round < 100; ++round) {
        ASSERT_EQ(record->dispatcher(record, effEditOpen, 0, 0, &fakeParent, 0.0f), 1);
        ASSERT_NE(editor->getFrame(), nullptr);
        EXPECT_EQ(editor->getFrame()->getEditor(), editor);
        EXPECT_TRUE(editor->getFrame()->isEditorThread());
        record->dispatcher(record, effEditIdle, 0, 0, nullptr, 0.0f);
        EXPECT_EQ(editor->view->draws, 1);
        // The host keeps every key.
        EXPECT_EQ(record->dispatcher(record, effEditKeyDown, 'a', 0, nullptr, 0.0f), 0);
        EXPECT_EQ(record->dispatcher(record, effEditKeyUp, 'a', 0, nullptr, 0.0f), 0);
        record->dispatcher(record, effEditClose, 0, 0, nullptr, 0.0f);
        EXPECT_EQ(editor->getFrame(), nullptr);
        EXPECT_EQ(gLiveTestViews, 0);
    }
    // A null parent opens nothing; idle and close while closed are harmless.
    EXPECT_EQ(record->dispatcher(record, effEditOpen, 0, 0, nullptr, 0.0f), 0);
    record->dispatcher(record, effEditIdle, 0, 0, nullptr, 0.0f);
    record->dispatcher(record, effEditClose, 0, 0, nullptr, 0.0f);
    // An editor destroyed while open (the host never closed it) takes its frame along.
    ASSERT_EQ(record->dispatcher(record, effEditOpen, 0, 0, &fakeParent, 0.0f), 1);
    kitSetOffscreenOnly(false);
}

}  // namespace
