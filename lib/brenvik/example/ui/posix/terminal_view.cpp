/*
 * Writes installer output to a terminal through write_ and keeps model_ in step. In interactive
 * mode a two-line progress block sits under the log; progressDrawn_ records whether it is on
 * screen, so eraseProgress moves up over exactly those two lines before other text is written.
 */
#include "ui/posix/terminal_view.h"

#include <utility>

#include "brenvik/rules/shown_text.h"

namespace example {

namespace {
// Cursor two lines up, then clear to the end of the screen.
constexpr const char* kEraseTwoLines = "\x1b[2A\r\x1b[J";
}  // namespace

std::string terminalSafe(const std::string& text) {
    return brenvik::rules::escapedForDisplay(text);
}

TerminalView::TerminalView(Writer write, bool interactive) : write_(std::move(write)), interactive_(interactive) {}

void TerminalView::eraseProgress() {
    if (progressDrawn_) {
        write_(kEraseTwoLines);
        progressDrawn_ = false;
    }
}

void TerminalView::drawProgress() {
    if (!interactive_) return;
    write_(terminalSafe(model_.overallLabel()) + "\n" + terminalSafe(model_.currentLabel()) + "\n");
    progressDrawn_ = true;
}

void TerminalView::appendLogLine(const std::string& text) {
    model_.appendLogLine(text);
    eraseProgress();
    write_(terminalSafe(text) + "\n");
    // Redrawn below the new line only once progress has been shown and before finish, so a log
    // line never leaves the block erased.
    if (progressSeen_ && !model_.finished()) drawProgress();
}

void TerminalView::showProgress(const ProgressInfo& progress) {
    model_.showProgress(progress);
    progressSeen_ = true;
    if (!interactive_) return;
    eraseProgress();
    drawProgress();
}

FinishAction TerminalView::applyFinish(const FinishInfo& finish) {
    // The last progress lines stay on screen, frozen above the final message.
    progressDrawn_ = false;
    const FinishAction action = model_.applyFinish(finish);
    write_(terminalSafe(finish.message) + "\n");
    return action;
}

void TerminalView::applyLaunchResult(bool launched, const std::string& launchError) {
    // The error is written only when the model's applyLaunchResult returns false.
    if (!model_.applyLaunchResult(launched, launchError)) write_(terminalSafe(launchError) + "\n");
}

void TerminalView::note(const std::string& text) {
    eraseProgress();
    write_(terminalSafe(text) + "\n");
}

}  // namespace example
