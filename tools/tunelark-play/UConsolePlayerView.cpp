#include "UConsolePlayerView.h"

namespace {

// The open task shows the buffer fill in the title label: "Buffer N%".
bool IsBufferText(const std::string& text) {
    return text.rfind("Buffer ", 0) == 0;
}

} // namespace

void TConsolePlayerView::SetTitleLabel(const std::string& text) {
    FTitle = text;
    if (!IsBufferText(text) || text == FShownBuffer) {
        return;
    }
    // The open task updates the fill every few milliseconds: a line twice a second is enough
    // to see whether the buffer fills.
    const auto now = std::chrono::steady_clock::now();
    if (!FShownBuffer.empty() && now - FBufferShownAt < std::chrono::milliseconds(500)) {
        return;
    }
    FShownBuffer = text;
    FBufferShownAt = now;
    std::fprintf(FOut, "%s\n", text.c_str());
    std::fflush(FOut);
}

void TConsolePlayerView::UpdatePlayerView() {
    if (FController == nullptr || FController->Tuning() || FController->StreamFailed() ||
        IsBufferText(FTitle)) {
        return;
    }
    if (FController->IsPlayback()) {
        FShownBuffer.clear();
    }
    if (FStation == FShownStation && FTitle == FShownTitle) {
        return;
    }
    // The station label holds the artist of a split title, or else the station's name.
    Print(FStation == FController->CurrentStation().Name ? "station" : "artist", FStation);
    if (!FTitle.empty()) {
        Print("title", FTitle);
    }
    FShownStation = FStation;
    FShownTitle = FTitle;
}

void TConsolePlayerView::Print(const char* label, const std::string& text) {
    std::fprintf(FOut, "%s: %s\n", label, text.c_str());
    std::fflush(FOut);
}
