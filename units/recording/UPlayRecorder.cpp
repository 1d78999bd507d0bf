/*
 * Turns received audio bytes into recording files. A raw target writes the bytes as they arrive.
 * An MP4 target cuts ADTS frames out of them and stores each frame's payload as one MP4 sample.
 * Both kinds get their file name from CreateRecordFile, which moves on to the next numbered name
 * when a name exists. TPlayRecorder keeps the current target and its tags under FLock: Start, Stop
 * and Take swap the target out under the lock and close it outside, and Write closes and drops the
 * target on its first failed write.
 */
#include "recording/UPlayRecorder.h"

#include <cstddef>
#include <filesystem>
#include <utility>
#include <vector>

#include "core/UStrings.h"
#include "recording/UMp4Writer.h"

namespace {

constexpr int kMaxNameTries = 1000;
constexpr std::size_t kAdtsHeader = 7;
constexpr std::size_t kAdtsCrc = 2;
// A sync word cannot start a valid frame when the header says less than this.
constexpr std::size_t kAdtsMaxFrame = 0x1FFF;

// Creates path (or the first free "name N.ext" beside it) exclusively, or replaces path.
std::unique_ptr<TRecordFile> CreateRecordFile(const std::string& path, std::string& error,
                                              bool replace) {
    const std::filesystem::path base(path);
    const std::string stem = (base.parent_path() / base.stem()).string();
    const std::string ext = base.extension().string();
    // Example: for "/rec/Radio.mp4" the tries are the path itself, then "/rec/Radio 2.mp4",
    // "/rec/Radio 3.mp4" and so on, up to "Radio 1000.mp4".
    for (int i = 1; i <= kMaxNameTries; ++i) {
        const std::string name = i == 1 ? path : stem + " " + std::to_string(i) + ext;
        auto file = std::make_unique<TRecordFile>();
        // Exists moves on to the next name; Failed ends the search at once, and the error names
        // the file that failed.
        switch (file->Open(name, replace)) {
        case TRecordFile::TOpen::Created:
            return file;
        case TRecordFile::TOpen::Exists:
            continue;
        case TRecordFile::TOpen::Failed:
            error = name + ": " + file->Error();
            return nullptr;
        }
    }
    // Reached only when each of the kMaxNameTries names reported Exists.
    error = path + ": every free name is taken";
    return nullptr;
}

class TRawRecordTarget final : public IRecordTarget {
public:
    explicit TRawRecordTarget(std::unique_ptr<TRecordFile> file) : FFile(std::move(file)) {}
    bool Write(std::span<const std::uint8_t> bytes) override { return FFile->Write(bytes); }
    bool Close() override { return FFile->Close(); }
    std::uint64_t Size() const override { return FFile->Size(); }
    std::string Path() const override { return FFile->Path(); }
    std::string Error() const override { return FFile->Error(); }

private:
    std::unique_ptr<TRecordFile> FFile;
};

// ADTS frames in, MP4 samples out. Bytes before a sync word (a write that began mid-frame)
// are skipped; a frame that is not complete yet waits for the next write.
class TMp4RecordTarget final : public IRecordTarget {
public:
    TMp4RecordTarget(std::string path, std::unique_ptr<TMP4AudioStream> stream,
                     std::uint32_t channels)
        : FPath(std::move(path)), FStream(std::move(stream)) {
        FStream->SetChannels(channels);
    }
    // The new bytes are appended to FPending and scanned from offset at. A false sync or a
    // too-short frame length advances by one byte and the search goes on.
    bool Write(std::span<const std::uint8_t> bytes) override {
        FPending.insert(FPending.end(), bytes.begin(), bytes.end());
        std::size_t at = 0;
        bool ok = true;
        // A frame's length is read from its 7-byte header, so fewer bytes than that cannot be
        // judged yet.
        while (ok && FPending.size() - at >= kAdtsHeader) {
            const std::uint8_t* h = FPending.data() + at;
            // Mask 0xF6 checks the four sync bits and the two layer bits (which must be zero), and
            // ignores the version bit and the protection-absent bit.
            if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) {
                ++at;
                continue;
            }
            // The 13-bit frame length, header included: 2 bits of h[3], all of h[4], 3 bits of
            // h[5]. Example: h[3]&3 = 0, h[4] = 0x20, h[5] = 0x00 gives 0x20 << 3 = 256 bytes.
            const std::size_t length = (static_cast<std::size_t>(h[3] & 0x03) << 11) |
                                       (static_cast<std::size_t>(h[4]) << 3) |
                                       (static_cast<std::size_t>(h[5]) >> 5);
            // When protection-absent is set the header is 7 bytes; otherwise a 2-byte CRC follows
            // it, making 9.
            const std::size_t header = (h[1] & 0x01) != 0 ? kAdtsHeader : kAdtsHeader + kAdtsCrc;
            if (length <= header || length > kAdtsMaxFrame) {
                ++at;
                continue;
            }
            // An incomplete frame stops the scan; its bytes stay in FPending for the next Write.
            if (FPending.size() - at < length) {
                break;
            }
            // The 3-bit channel configuration spans bit 0 of h[2] and the top two bits of h[3].
            const auto channels =
                static_cast<std::uint8_t>(((h[2] & 0x01) << 2) | ((h[3] >> 6) & 0x03));
            // The 2-bit profile plus one gives the object type (profile 1 gives 2). The config is
            // set again for every frame, so the last frame written decides what the movie box
            // says.
            FStream->SetAudioSpecificConfig({static_cast<std::uint8_t>(((h[2] >> 6) & 0x03) + 1),
                                             static_cast<std::uint8_t>((h[2] >> 2) & 0x0F),
                                             channels, 1, 0, 0});
            // Only the payload after the header and CRC becomes the sample. A failed frame is
            // still consumed, because at moves past it.
            ok = WriteUnit(std::span(FPending).subspan(at + header, length - header));
            at += length;
        }
        // Consumed bytes are dropped even after a failure; the rest waits.
        FPending.erase(FPending.begin(), FPending.begin() + static_cast<std::ptrdiff_t>(at));
        return ok;
    }
    bool Close() override {
        try {
            FStream->Close();
            return true;
        } catch (const EFileStreamError& e) {
            FError = e.what();
            return false;
        }
    }
    // Counts sample bytes only, not the 40-byte head or the movie box.
    std::uint64_t Size() const override { return FStream->NumWritten(); }
    std::string Path() const override { return FPath; }
    std::string Error() const override { return FError; }
    std::uint64_t Units() const override { return FStream->SampleCount(); }

private:
    bool WriteUnit(std::span<const std::uint8_t> unit) {
        try {
            // The unit is never empty here, because length exceeds header. A return of 0 therefore
            // means the stream is closed or the 32-bit size limit is reached.
            if (FStream->Write(unit) == 0) {
                FError = "the file has reached its largest size";
                return false;
            }
            return true;
        } catch (const EFileStreamError& e) {
            FError = e.what();
            return false;
        }
    }

    std::string FPath;
    std::unique_ptr<TMP4AudioStream> FStream;
    std::vector<std::uint8_t> FPending;
    std::string FError;
};

} // namespace

std::unique_ptr<IRecordTarget> CreateRawRecordTarget(const std::string& path, std::string& error,
                                                     bool replace) {
    auto file = CreateRecordFile(path, error, replace);
    if (!file) {
        return nullptr;
    }
    return std::make_unique<TRawRecordTarget>(std::move(file));
}

std::unique_ptr<IRecordTarget> CreateMp4RecordTarget(const std::string& path,
                                                     std::uint32_t channels, std::string& error,
                                                     bool replace) {
    // The name is taken by an exclusive create first; the MP4 writer then writes that file.
    auto file = CreateRecordFile(path, error, replace);
    if (!file) {
        return nullptr;
    }
    // The reserved file is closed so the MP4 writer can reopen it by name and truncate it; a
    // failed close is ignored.
    const std::string name = file->Path();
    static_cast<void>(file->Close());
    try {
        return std::make_unique<TMp4RecordTarget>(name, std::make_unique<TMP4AudioStream>(name),
                                                  channels);
    } catch (const EFileStreamError& e) {
        error = name + ": " + e.what();
        std::error_code ignored;
        // When the MP4 writer cannot start, the name reserved above is removed again.
        std::filesystem::remove(name, ignored);
        return nullptr;
    }
}

std::string PlayRecordExtension(const TChannelInfo& info,
                                const std::optional<TPluginInfo>& plugin) {
    // The first plugin format with the channel's CType and a non-empty first pattern wins.
    // Example: Exts "*.OGG;*.oga" gives ".ogg".
    if (info.Plugin != 0 && plugin) {
        for (const TPluginForm& form : plugin->Formats) {
            if (form.CType != info.CType) {
                continue;
            }
            std::string pattern = form.Exts.substr(0, form.Exts.find(';'));
            if (pattern.starts_with("*.")) {
                pattern.erase(0, 1);
            }
            if (!pattern.empty()) {
                return LowerText(pattern);
            }
        }
    }
    switch (info.CType) {
    case kCTypeOgg:
        return ".ogg";
    case kCTypeMp1:
    case kCTypeMp2:
    case kCTypeMp3:
    case 0x10008: // Media Foundation
        return ".mp3";
    case kCTypeAiff:
        return ".aiff";
    case 0x10007: // Core Audio
        return ".aac";
    case kCTypeWma:
    case kCTypeWmaMp3:
        return ".wma";
    case kCTypeWavPcm:
    case kCTypeWavFloat:
        return ".wav";
    // An unknown stream type without a plugin pattern still gets an extension.
    default:
        return ".rec";
    }
}

void TPlayRecorder::SetErrorSink(std::function<void(const std::string&)> sink) {
    std::lock_guard guard(FLock);
    FErrorSink = std::move(sink);
}

// Tags are written only when the close succeeded and the file still exists, since an MP4 target
// with no samples removes its file on close.
void TPlayRecorder::Finish(std::unique_ptr<IRecordTarget> target,
                           const std::optional<TRecordingTags>& tags) {
    if (!target) {
        return;
    }
    // A file whose last bytes failed stays as it is; an MP4 without samples is gone.
    if (target->Close() && tags && std::filesystem::exists(target->Path())) {
        RecordingFinished(target->Path(), *tags);
    }
}

// The swap under the lock sends every later Write to the new target. The old target is closed and
// tagged after the lock is released, so its close does not hold up Write.
void TPlayRecorder::Start(std::unique_ptr<IRecordTarget> target,
                          std::optional<TRecordingTags> tags) {
    std::unique_ptr<IRecordTarget> old;
    std::optional<TRecordingTags> oldTags;
    {
        std::lock_guard guard(FLock);
        old = std::exchange(FRecorder, std::move(target));
        oldTags = std::exchange(FTags, std::move(tags));
    }
    Finish(std::move(old), oldTags);
}

void TPlayRecorder::Stop() {
    // No Write holds the old target any more: it was taken under the lock.
    std::unique_ptr<IRecordTarget> old;
    std::optional<TRecordingTags> tags;
    {
        std::lock_guard guard(FLock);
        old = std::move(FRecorder);
        tags = std::exchange(FTags, std::nullopt);
    }
    Finish(std::move(old), tags);
}

// Hands the current target to the caller without closing or tagging it; its tags are dropped.
std::unique_ptr<IRecordTarget> TPlayRecorder::Take() {
    std::lock_guard guard(FLock);
    FTags.reset();
    return std::move(FRecorder);
}

bool TPlayRecorder::IsRecording() const {
    std::lock_guard guard(FLock);
    return FRecorder != nullptr;
}

std::uint64_t TPlayRecorder::Size() const {
    std::lock_guard guard(FLock);
    return FRecorder ? FRecorder->Size() : 0;
}

std::string TPlayRecorder::Path() const {
    std::lock_guard guard(FLock);
    return FRecorder ? FRecorder->Path() : std::string();
}

// After a failed write the target is closed and dropped under the lock, so no later block reaches
// it. A copy of the sink is then called after the lock is released.
void TPlayRecorder::Write(std::span<const std::uint8_t> block) {
    std::function<void(const std::string&)> sink;
    std::string message;
    {
        std::lock_guard guard(FLock);
        // Without a target the block is dropped without any message.
        if (!FRecorder || FRecorder->Write(block)) {
            return;
        }
        message = "Recording stopped: cannot write " + FRecorder->Path() + " (" +
                  FRecorder->Error() + ")";
        // The file holds what could be written; it is not tagged on a disk that refuses bytes.
        static_cast<void>(FRecorder->Close());
        FRecorder.reset();
        FTags.reset();
        sink = FErrorSink;
    }
    if (sink) {
        sink(message);
    }
}
