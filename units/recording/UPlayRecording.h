#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "engine/UAudioEngine.h"
#include "recording/UPlayRecorder.h"

class TVCR;

// A player of channels whose bytes never pass the engine's download callback (the DAB
// receiver): it knows the channels it plays, makes their files and writes into the recorder
// (TPlayRecording::Recorder) itself. UI thread.
class IRecordSource {
public:
    virtual ~IRecordSource() = default;
    // The file extension for recording channel; empty when the channel is not this source's.
    [[nodiscard]] virtual std::string RecordExtension(TEngineHandle channel) const = 0;
    // The file for what plays now under path (named like CreateRawRecordTarget); nullptr with
    // error set when it cannot be made or nothing plays any more.
    [[nodiscard]] virtual std::unique_ptr<IRecordTarget> CreateRecordTarget(const std::string& path,
                                                                            std::string& error) = 0;
};

// The main window's Record command without widgets: names the file from the station and the
// two label lines, picks the extension from the playing channel and starts, splits or stops the
// TPlayRecorder. The bytes come from the engine's download callback (Write), or from the
// source that plays the channel. UI thread, except Write (the engine's download thread).
class TPlayRecording {
public:
    TPlayRecording(IAudioEngine* engine, TVCR& vcr) : FEngine(engine), FVCR(vcr) {}

    // The source asked first for every channel; null for none. It must stay until unset.
    void SetSource(IRecordSource* source) { FSource = source; }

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
    IRecordSource* FSource = nullptr;
    TPlayRecorder FRecorder;
};
