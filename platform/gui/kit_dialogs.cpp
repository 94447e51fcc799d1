#include "gui/kit_dialogs.h"

#include "gui/kit_frame.h"
#include "gui/kit_testing_internal.h"
#include "os/os.h"

bool kitSaveFileDialog(CFrame* frame, const KitSaveDialogRequest& request, std::string& path) {
    KitDialogRecord record;
    record.kind = KitDialogKind::saveFile;
    record.request = request;
    KitDialogAnswer answer;
    if (kitTakeInjectedAnswer(record, answer)) {
        if (!answer.accept)
            return false;
        path = answer.path;
        return true;
    }
    if (frame && frame->getNativeWindow())
        return frame->getNativeWindow()->saveFileDialog(request, path);
    return false;
}

void kitMessageBox(CFrame* frame, const std::string& text, const std::string& caption) {
    KitDialogRecord record;
    record.kind = KitDialogKind::message;
    record.text = text;
    record.caption = caption;
    KitDialogAnswer answer;
    if (kitTakeInjectedAnswer(record, answer))
        return;
    if (frame && frame->getNativeWindow()) {
        // The message hook still hears of it (tests and logs), then the box shows.
        osNotifyMessageHook(caption, text);
        frame->getNativeWindow()->messageBox(text, caption);
        return;
    }
    osMessageBox(text, caption);
}

bool kitAskYesNo(CFrame* frame, const std::string& text, const std::string& caption) {
    KitDialogRecord record;
    record.kind = KitDialogKind::yesNo;
    record.text = text;
    record.caption = caption;
    KitDialogAnswer answer;
    if (kitTakeInjectedAnswer(record, answer))
        return answer.accept;
    if (frame && frame->getNativeWindow())
        return frame->getNativeWindow()->askYesNo(text, caption);
    return false;
}
