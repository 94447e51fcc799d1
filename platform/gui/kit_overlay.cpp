/*
 * Draws and answers the two dialogs the frame shows as overlays: a message or yes/no question, and
 * a save dialog that asks for a file name. Each works out its box, rows and buttons once at
 * construction and keeps them as rectangles that draw paints and onMouseUp hit-tests. An answer is
 * given through finish with kKitDialogOk or kKitDialogCancel. The save dialog edits its name
 * through kitEditLine and kitDrawEditLine, checks the typed name in trySave before finishing, and
 * shows problems in a message line that say sets and invalidates.
 */
#include "gui/kit_overlay.h"

#include <algorithm>
#include <vector>

#include "gui/kit_dialogs.h"
#include "gui/kit_draw_context.h"
#include "gui/kit_frame.h"
#include "gui/kit_line_edit.h"
#include "os/os.h"

namespace {
const CColor kDialogColor(48, 48, 52, 255);
const CColor kDialogBorder(170, 170, 180, 255);
const CColor kDialogText(240, 240, 240, 255);
const CColor kButtonColor(80, 80, 90, 255);
const CColor kWarningColor(230, 160, 20, 255);
const CColor kShadeColor(0, 0, 0, 120);
constexpr int32_t kButtonWidth = 70;
constexpr int32_t kButtonHeight = 20;
constexpr int32_t kLineHeight = 15;

// Splits text at newlines and wraps the lines to width pixels at spaces (or anywhere when a word is longer).
std::vector<std::string> wrapText(const std::string& text, int32_t width) {
    // Used here only for getStringWidth; nothing is drawn through it.
    CDrawContext measure(nullptr, nullptr);
    std::vector<std::string> lines;
    size_t start = 0;
    // The <= makes an empty text, or a text ending in a newline, yield a final empty line.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string rest = text.substr(start, end - start);
        while (!rest.empty() && measure.getStringWidth(rest.c_str()) > width) {
            // Finds the longest prefix that fits, keeping at least one character so an overlong
            // word still advances, then breaks at the last space at or before that point when one
            // lies past the start. With "one two three" and room for "one two th", cut 10 moves
            // back to the space at 7, giving "one two", then "three" once the leading space is
            // dropped.
            size_t cut = rest.size();
            while (cut > 1 && measure.getStringWidth(rest.substr(0, cut).c_str()) > width)
                --cut;
            const size_t space = rest.rfind(' ', cut);
            if (space != std::string::npos && space > 0)
                cut = space;
            lines.push_back(rest.substr(0, cut));
            rest = rest.substr(cut);
            if (!rest.empty() && rest[0] == ' ')
                rest.erase(0, 1);
        }
        lines.push_back(rest);
        if (end == text.size())
            break;
        start = end + 1;
    }
    return lines;
}

void drawButton(CDrawContext* context, const CRect& r, const char* label) {
    context->setFillColor(kButtonColor);
    context->setFrameColor(kDialogBorder);
    context->drawRect(r, kDrawFilledAndStroked);
    context->setFontColor(kDialogText);
    context->setFont(kNormalFont);
    context->drawString(label, r, false, kCenterText);
}

// Shades the whole window so that the dialog stands out as modal.
void shadeWindow(CDrawContext* context, CFrame* frame) {
    context->setFillColor(kShadeColor);
    context->drawRect(frame->getViewSize(), kDrawFilled);
}

}  // namespace

// ---- message and question ----

KitMessageOverlay::KitMessageOverlay(CFrame* owner, const std::string& t, const std::string& c, bool q)
    : KitOverlay(owner), text(t), caption(c), question(q) {
    layout();
}

void KitMessageOverlay::layout() {
    const CRect window = frame->getViewSize();
    // The box is the window width less 20, kept between 160 and 420 pixels: a 300-pixel window
    // gives 280.
    const int32_t width = std::min(420, std::max(window.getWidth() - 20, 160));
    const std::vector<std::string> lines = wrapText(text, width - 60);
    // 28 for the caption bar and gap, 15 per wrapped line, 16 before the buttons, 20 for them and
    // 12 below: three lines give a height of 121.
    const int32_t height = 28 + static_cast<int32_t>(lines.size()) * kLineHeight + 16 + kButtonHeight + 12;
    // Centered in the window; top is kept at 0 or below the window's top edge.
    const int32_t left = (window.getWidth() - width) / 2, top = std::max(0, (window.getHeight() - height) / 2);
    box = CRect(left, top, left + width, top + height);
    const int32_t by = box.bottom - 12 - kButtonHeight;
    // A question puts Yes left of No with 12 pixels between and after them; a message has only OK
    // at the right, and noButton stays empty.
    if (question) {
        okButton = CRect(box.right - 2 * kButtonWidth - 24, by, box.right - kButtonWidth - 24, by + kButtonHeight);
        noButton = CRect(box.right - kButtonWidth - 12, by, box.right - 12, by + kButtonHeight);
    } else {
        okButton = CRect(box.right - kButtonWidth - 12, by, box.right - 12, by + kButtonHeight);
        noButton = CRect();
    }
}

void KitMessageOverlay::draw(CDrawContext* context) {
    shadeWindow(context, frame);
    context->setFillColor(kDialogColor);
    context->setFrameColor(question ? kWarningColor : kDialogBorder);
    context->drawRect(box, kDrawFilledAndStroked);
    // Caption bar.
    CRect bar(box.left + 1, box.top + 1, box.right - 1, box.top + 20);
    context->setFillColor(question ? kWarningColor : kButtonColor);
    context->drawRect(bar, kDrawFilled);
    context->setFont(kNormalFont);
    context->setFontColor(question ? kBlackCColor : kDialogText);
    context->drawString(caption.c_str(), CRect(bar.left + 8, bar.top, bar.right - 8, bar.bottom), false, kLeftText);
    int32_t textLeft = box.left + 12;
    if (question) {
        // The warning sign: a triangle with an exclamation mark.
        const int32_t cx = box.left + 24, ty = box.top + 30;
        context->setFrameColor(kWarningColor);
        // Each of the 18 rows is a horizontal line that widens by one pixel on each side every
        // second row, from cx-1..cx+1 at the top to cx-9..cx+9 at the bottom.
        for (int32_t row = 0; row < 18; ++row)
            context->drawLine(CPoint(cx - row / 2 - 1, ty + row), CPoint(cx + row / 2 + 1, ty + row));
        context->setFillColor(kBlackCColor);
        context->drawRect(CRect(cx - 1, ty + 5, cx + 1, ty + 12), kDrawFilled);
        context->drawRect(CRect(cx - 1, ty + 14, cx + 1, ty + 16), kDrawFilled);
        textLeft = box.left + 48;
    }
    // Wrapped at the same width as in layout (box width less 60), so the line count matches the
    // height the box was given.
    const std::vector<std::string> lines = wrapText(text, box.getWidth() - 60);
    context->setFontColor(kDialogText);
    int32_t y = box.top + 28;
    for (const std::string& line : lines) {
        context->drawString(line.c_str(), CRect(textLeft, y, box.right - 12, y + kLineHeight), false, kLeftText);
        y += kLineHeight;
    }
    drawButton(context, okButton, question ? "Yes" : "OK");
    if (question)
        drawButton(context, noButton, "No");
}

// Buttons answer on release; a release anywhere else does nothing.
void KitMessageOverlay::onMouseUp(CPoint where, int32_t) {
    if (okButton.pointInside(where))
        finish(kKitDialogOk);
    else if (question && noButton.pointInside(where))
        finish(kKitDialogCancel);
}

bool KitMessageOverlay::onKeyDown(const KitKey& key) {
    if (key.virt == kKitKeyReturn) {
        finish(question ? kKitDialogCancel : kKitDialogOk);  // the safe answer by default
    } else if (key.virt == kKitKeyEscape) {
        finish(question ? kKitDialogCancel : kKitDialogOk);
    } else if (question && !key.modifiers && (key.character == 'y' || key.character == 'Y')) {
        finish(kKitDialogOk);
    } else if (question && !key.modifiers && (key.character == 'n' || key.character == 'N')) {
        finish(kKitDialogCancel);
    }
    // Returns true for every key, answered or not.
    return true;
}

// ---- save dialog ----

namespace {
constexpr int32_t kLabelWidth = 52;  // "Folder:", "Name:", "Type:"
const CColor kQuietText(190, 190, 200, 255);

// The end of text that fits width pixels, led by "..." when its start had to go.
std::string fittingEnd(const std::string& text, int32_t width) {
    CDrawContext measure(nullptr, nullptr);
    if (measure.getStringWidth(text.c_str()) <= width)
        return text;
    // Drops leading characters one at a time until "..." plus the rest fits, measuring each try;
    // when not even one character fits after the dots, "..." alone is returned.
    for (size_t from = 1; from < text.size(); ++from) {
        const std::string shown = "..." + text.substr(from);
        if (measure.getStringWidth(shown.c_str()) <= width)
            return shown;
    }
    return "...";
}

// The parts of path before and after its last separator (folder empty when it has none).
void splitPath(const std::string& path, std::string& folder, std::string& file) {
    // Either separator counts: "a/b\c.tvp" gives folder "a/b" and file "c.tvp", and "x.tvp" gives
    // an empty folder.
    const size_t cut = path.find_last_of("/\\");
    folder = cut == std::string::npos ? std::string() : path.substr(0, cut);
    file = cut == std::string::npos ? path : path.substr(cut + 1);
}

void drawLabel(CDrawContext* context, const CRect& row, const char* label) {
    context->setFontColor(kDialogText);
    context->drawString(label, CRect(row.left, row.top, row.left + kLabelWidth, row.bottom), false, kLeftText);
}
}  // namespace

KitSaveOverlay::KitSaveOverlay(CFrame* owner, const KitSaveDialogRequest& asked)
    : KitOverlay(owner),
      request(asked),
      title(asked.title.empty() ? std::string("Save As") : asked.title) {
    // The proposed file name, selected: what is typed replaces it.
    std::string proposedName;
    splitPath(asked.proposedPath, folder, proposedName);
    name.reset(proposedName);
    // Setting anchor to 0 after reset selects the whole proposed name, with the caret at its end.
    name.anchor = 0;
    if (!asked.filters.empty())
        typeShown = asked.filters.front().first;

    const CRect window = frame->getViewSize();
    // The width is the window width less 20, kept between 240 and 600 pixels.
    const int32_t width = std::min(600, std::max(window.getWidth() - 20, 240));
    // Caption 28, folder row 18, gap 6, name field 20, gap 6, type row 18, gap 10, buttons 20 and
    // margin 12: 138 pixels in all.
    const int32_t height = 28 + 18 + 6 + 20 + 6 + 18 + 10 + kButtonHeight + 12;
    const int32_t left = (window.getWidth() - width) / 2, top = std::max(0, (window.getHeight() - height) / 2);
    box = CRect(left, top, left + width, top + height);
    const int32_t inner = box.left + 12, valueLeft = inner + kLabelWidth;
    folderRow = CRect(inner, box.top + 28, box.right - 12, box.top + 46);
    // The name field starts after the label column, where draw puts "Name:".
    field = CRect(valueLeft, folderRow.bottom + 6, box.right - 12, folderRow.bottom + 26);
    typeRow = CRect(inner, field.bottom + 6, box.right - 12, field.bottom + 24);
    const int32_t by = box.bottom - 12 - kButtonHeight;
    saveButton = CRect(box.right - 2 * kButtonWidth - 24, by, box.right - kButtonWidth - 24, by + kButtonHeight);
    cancelButton = CRect(box.right - kButtonWidth - 12, by, box.right - 12, by + kButtonHeight);
    // The message line shares the button row and ends 12 pixels left of Save.
    messageRow = CRect(inner, by, saveButton.left - 12, by + kButtonHeight);
    // An empty folder shows as "."; the folder is fitted to the room beside its label, so a long
    // path keeps its end.
    folderShown = fittingEnd(folder.empty() ? std::string(".") : folder, folderRow.right - valueLeft);
}

void KitSaveOverlay::draw(CDrawContext* context) {
    shadeWindow(context, frame);
    context->setFillColor(kDialogColor);
    context->setFrameColor(kDialogBorder);
    context->drawRect(box, kDrawFilledAndStroked);
    CRect bar(box.left + 1, box.top + 1, box.right - 1, box.top + 20);
    context->setFillColor(kButtonColor);
    context->drawRect(bar, kDrawFilled);
    context->setFont(kNormalFont);
    context->setFontColor(kDialogText);
    context->drawString(title.c_str(), CRect(bar.left + 8, bar.top, bar.right - 8, bar.bottom), false, kLeftText);

    drawLabel(context, folderRow, "Folder:");
    context->setFontColor(kQuietText);
    context->drawString(folderShown.c_str(), CRect(field.left + 4, folderRow.top, folderRow.right, folderRow.bottom),
                        false, kLeftText);
    drawLabel(context, CRect(folderRow.left, field.top, field.left, field.bottom), "Name:");
    kitDrawEditLine(context, field, name, kNormalFont, kDialogBorder);
    // The type row shows only when filters were given, with the first filter's description.
    if (!typeShown.empty()) {
        drawLabel(context, typeRow, "Type:");
        context->setFontColor(kQuietText);
        context->drawString(typeShown.c_str(), CRect(field.left + 4, typeRow.top, typeRow.right, typeRow.bottom), false,
                            kLeftText);
    }
    if (!message.empty()) {
        context->setFontColor(kWarningColor);
        context->drawString(message.c_str(), messageRow, false, kLeftText);
    }
    drawButton(context, saveButton, "Save");
    drawButton(context, cancelButton, "Cancel");
}

void KitSaveOverlay::say(const std::string& text) {
    message = text;
    // Invalidating the whole box makes the next idle redraw the message line.
    frame->invalidFrameRect(box);
}

void KitSaveOverlay::trySave() {
    std::string typedFolder, file;
    splitPath(name.text, typedFolder, file);
    // Only the part after the last separator is checked: "presets/", "   ", "." and ".." are all
    // refused.
    if (file.find_first_not_of(' ') == std::string::npos || file == "." || file == "..") {
        say("Type a name for the file.");
        return;
    }
    const std::string path = kitResolveSaveName(request, name.text);
    std::string target, targetFile;
    splitPath(path, target, targetFile);
    // An empty folder part is not checked; any other must name an existing folder.
    if (!target.empty() && osPathKind(target) != OsPathKind::Folder) {
        // The folder as typed (or the proposed one), its end as much as fits beside the words.
        const char* lead = "No such folder: ";
        // The room left for the folder is the message line's width less the width of the leading
        // words.
        const int32_t room = messageRow.getWidth() - CDrawContext(nullptr, nullptr).getStringWidth(lead);
        say(lead + fittingEnd(typedFolder.empty() ? target : typedFolder, room));
        return;
    }
    // chosen holds the resolved path from kitResolveSaveName, not the text as typed.
    chosen = path;
    finish(kKitDialogOk);
}

void KitSaveOverlay::onMouseUp(CPoint where, int32_t) {
    // A click on the name field does nothing here; only the two buttons answer releases.
    if (saveButton.pointInside(where))
        trySave();
    else if (cancelButton.pointInside(where))
        finish(kKitDialogCancel);
}

bool KitSaveOverlay::onKeyDown(const KitKey& key) {
    if (key.virt == kKitKeyReturn) {
        trySave();
    } else if (key.virt == kKitKeyEscape) {
        finish(kKitDialogCancel);
    } else if (kitEditLine(name, key, 4096)) {
        message.clear();
        frame->invalidFrameRect(box);
    }
    // Every key counts as used, whether it edited, answered or did nothing.
    return true;
}
