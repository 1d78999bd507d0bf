#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>

#include "engine/UAudioEngine.h"
#include "recording/URecordFile.h"
#include "recording/URecordingTags.h"

// Recording what plays: one file at a time, fed with the encoded bytes of the playing station
// exactly as they arrive. Start and Stop run on the UI thread; Write runs on the engine's
// download thread (or the DAB data thread). One lock covers each Write and the hand-over of
// the target, so a block goes wholly into the old file before it closes or into the new one.

// Where the recorded bytes go: a raw file, or the MP4 file of a DAB+ service.
class IRecordTarget {
public:
    virtual ~IRecordTarget() = default;
    // All bytes or false (disk full, write error).
    [[nodiscard]] virtual bool Write(std::span<const std::uint8_t> bytes) = 0;
    // Finishes the file; false when its last bytes could not be written.
    [[nodiscard]] virtual bool Close() = 0;
    [[nodiscard]] virtual std::uint64_t Size() const = 0;
    [[nodiscard]] virtual std::string Path() const = 0;
    [[nodiscard]] virtual std::string Error() const = 0;
    // Access units stored as samples (MP4); 0 for a raw file.
    [[nodiscard]] virtual std::uint64_t Units() const { return 0; }
};

// A raw file created under path, or, when that name is taken, "name 2.ext", "name 3.ext", …:
// an existing file is never replaced (unless replace is set: a tool told where to write).
// nullptr when no file could be created (error says why).
[[nodiscard]] std::unique_ptr<IRecordTarget>
CreateRawRecordTarget(const std::string& path, std::string& error, bool replace = false);

// The recording of a DAB+ service as an MP4 file, named like CreateRawRecordTarget. It is fed
// the ADTS frames of 960-sample AAC the DAB receiver makes (a frame may span writes) and stores
// each frame's payload as one sample, with the configuration its header gives. channels is
// what the decoder makes of the stream: 2 for a mono core with parametric stereo.
[[nodiscard]] std::unique_ptr<IRecordTarget> CreateMp4RecordTarget(const std::string& path,
                                                                   std::uint32_t channels,
                                                                   std::string& error,
                                                                   bool replace = false);

// The file extension for a playing channel: the add-on format's first pattern ("*.aac" gives
// ".aac") when the channel comes from one, else by channel type (".rec" when unknown).
[[nodiscard]] std::string PlayRecordExtension(const TChannelInfo& info,
                                              const std::optional<TPluginInfo>& plugin);

class TPlayRecorder {
public:
    // Called (on the writing thread) when a write fails and the recording ends.
    void SetErrorSink(std::function<void(const std::string&)> sink);

    // Closes the running target, then records into target. With tags, the file is tagged once
    // it is closed for good (by Start, Stop or a write failure).
    void Start(std::unique_ptr<IRecordTarget> target,
               std::optional<TRecordingTags> tags = std::nullopt);
    // Forgets the target first, then closes it; safe while Write runs on another thread.
    void Stop();
    // Forgets the target like Stop and hands it over still open: its owner closes it and reads
    // what it holds (the file is not tagged).
    [[nodiscard]] std::unique_ptr<IRecordTarget> Take();
    [[nodiscard]] bool IsRecording() const;
    // Size of the current file; 0 when none.
    [[nodiscard]] std::uint64_t Size() const;
    [[nodiscard]] std::string Path() const;

    void Write(std::span<const std::uint8_t> block);

private:
    // Closes a target taken from the recorder and reports the finished file for its tags.
    static void Finish(std::unique_ptr<IRecordTarget> target,
                       const std::optional<TRecordingTags>& tags);

    mutable std::mutex FLock;
    std::unique_ptr<IRecordTarget> FRecorder;
    std::optional<TRecordingTags> FTags;
    std::function<void(const std::string&)> FErrorSink;
};
