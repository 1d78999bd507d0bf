#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/UAudioEngine.h"
#include "recording/UPlayRecorder.h"

class TVCR;

// The main window's Record command without widgets: names the file from the station and the
// two label lines, picks the extension from the playing channel and starts, splits or stops the
// TPlayRecorder. UI thread, except Write (the engine's download thread).
class TPlayRecording {
public:
    TPlayRecording(IAudioEngine* engine, TVCR& vcr) : FEngine(engine), FVCR(vcr) {}

    // Starts (or restarts) recording channel; false with error set when no file could be made.
    [[nodiscard]] bool StartRecord(TEngineHandle channel, const std::string& station,
                                   const std::string& artistLine, const std::string& titleLine,
                                   std::string& error);
    void StopRecord() { FRecorder.Stop(); }
    [[nodiscard]] bool IsRecording() const { return FRecorder.IsRecording(); }
    // A new title is shown: with splitting on, a running recording moves to a new file.
    [[nodiscard]] bool TitleChanged(TEngineHandle channel, const std::string& station,
                                    const std::string& artistLine, const std::string& titleLine,
                                    std::string& error);
    [[nodiscard]] std::uint64_t Size() const { return FRecorder.Size(); }
    [[nodiscard]] std::string Path() const { return FRecorder.Path(); }

    void Write(std::span<const std::uint8_t> block) { FRecorder.Write(block); }
    [[nodiscard]] TPlayRecorder& Recorder() { return FRecorder; }

private:
    IAudioEngine* FEngine;
    TVCR& FVCR;
    TPlayRecorder FRecorder;
};
