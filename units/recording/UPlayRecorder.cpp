#include "recording/UPlayRecorder.h"

#include <filesystem>
#include <utility>

#include "core/UStrings.h"

namespace {

constexpr int kMaxNameTries = 1000;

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

} // namespace

std::unique_ptr<IRecordTarget> CreateRawRecordTarget(const std::string& path, std::string& error) {
    const std::filesystem::path base(path);
    const std::string stem = (base.parent_path() / base.stem()).string();
    const std::string ext = base.extension().string();
    for (int i = 1; i <= kMaxNameTries; ++i) {
        const std::string name = i == 1 ? path : stem + " " + std::to_string(i) + ext;
        auto file = std::make_unique<TRecordFile>();
        switch (file->Open(name)) {
        case TRecordFile::TOpen::Created:
            return std::make_unique<TRawRecordTarget>(std::move(file));
        case TRecordFile::TOpen::Exists:
            continue;
        case TRecordFile::TOpen::Failed:
            error = name + ": " + file->Error();
            return nullptr;
        }
    }
    error = path + ": every free name is taken";
    return nullptr;
}

std::string PlayRecordExtension(const TChannelInfo& info,
                                const std::optional<TPluginInfo>& plugin) {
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
    default:
        return ".rec";
    }
}

void TPlayRecorder::SetErrorSink(std::function<void(const std::string&)> sink) {
    std::lock_guard guard(FLock);
    FErrorSink = std::move(sink);
}

void TPlayRecorder::Start(std::unique_ptr<IRecordTarget> target) {
    std::unique_ptr<IRecordTarget> old;
    {
        std::lock_guard guard(FLock);
        old = std::exchange(FRecorder, std::move(target));
    }
    if (old) {
        static_cast<void>(old->Close());
    }
}

void TPlayRecorder::Stop() {
    std::unique_ptr<IRecordTarget> old;
    {
        std::lock_guard guard(FLock);
        old = std::move(FRecorder);
    }
    // No Write holds the old target any more: it was taken under the lock.
    if (old) {
        static_cast<void>(old->Close());
    }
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

void TPlayRecorder::Write(std::span<const std::uint8_t> block) {
    std::function<void(const std::string&)> sink;
    std::string message;
    {
        std::lock_guard guard(FLock);
        if (!FRecorder || FRecorder->Write(block)) {
            return;
        }
        message = "Recording stopped: cannot write " + FRecorder->Path() + " (" +
                  FRecorder->Error() + ")";
        static_cast<void>(FRecorder->Close());
        FRecorder.reset();
        sink = FErrorSink;
    }
    if (sink) {
        sink(message);
    }
}
