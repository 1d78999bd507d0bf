#include "player/UDabPlayback.h"

#include <algorithm>
#include <charconv>
#include <thread>

#include "core/UAtomicFile.h"
#include "core/UTrace.h"
#include "directory/UVirtualTree.h"
#include "player/ULogoCache.h"

namespace {

constexpr std::string_view kDabPrefix = "DAB:";

} // namespace

std::int32_t DabServiceNumber(std::string_view address) {
    const auto at = address.find(kDabPrefix);
    if (at == std::string_view::npos) {
        return -1;
    }
    const std::string_view rest = address.substr(at + kDabPrefix.size());
    std::int32_t number = 0;
    const auto [end, error] = std::from_chars(rest.data(), rest.data() + rest.size(), number);
    if (error != std::errc() || end != rest.data() + rest.size() || number < 0) {
        return 0;
    }
    return number;
}

std::uint32_t SignalColor(std::int32_t quality) {
    if (quality >= 80) {
        return 0xF000F931;
    }
    if (quality >= 50) {
        return 0xF0EFC411;
    }
    if (quality >= 1) {
        return 0xF0B52808;
    }
    return 0xF0E0E0E0;
}

std::string DabServiceDescription(const TDabChannel& service, std::string_view ensemble) {
    const std::string block(FrequencyBlock(service.frequency));
    const std::string place = block.empty() ? std::to_string(service.frequency) + " kHz" : block;
    if (ensemble.empty()) {
        return place;
    }
    return std::string(ensemble) + " (" + place + ")";
}

void AddDabFolder(IVirtualTree& tree, const TDabServiceList& list) {
    const auto& captions = list.Labels;
    PVirtualNode old = tree.Find(kDabFolderId);
    if (old != nullptr) {
        tree.Delete(old);
    }
    const PVirtualNode root = tree.Root();
    if (captions.empty() || root == nullptr) {
        return;
    }
    Trace("Add DAB database");
    const PVirtualNode folder = tree.Add(root);
    folder->Caption = kDabFolderCaption;
    folder->id = kDabFolderId;
    for (std::size_t i = 0; i < captions.size(); ++i) {
        const PVirtualNode station = tree.Add(folder);
        station->id = static_cast<std::int32_t>(i);
        station->Caption = captions[i];
        if (i < list.Channels.size()) {
            station->Description = DabServiceDescription(
                list.Channels[i], i < list.Ensembles.size() ? list.Ensembles[i] : "");
        }
        station->ThumbNail = LogoFileName(station->Caption, ".png");
        station->Url = std::string(kDabPrefix) + std::to_string(i);
    }
}

TDabPlayback::TDabPlayback(IDabTuner& tuner, std::filesystem::path listFile,
                           TDabScanner::THasSource hasSource)
    : FTuner(tuner), FListFile(std::move(listFile)), FHasSource(std::move(hasSource)),
      FSession(tuner, [this] { return FShutdown.load(); }) {
    FSession.SetMOTDecoder(std::make_shared<TMotDecoder>([this](TMotObject object) {
        if (!object.IsJpeg() && !object.IsPng()) {
            return;
        }
        std::lock_guard lock(FSlideLock);
        FSlide = std::move(object);
        ++FSlideNumber;
    }));
    FSession.SetOnSourceLost(
        [this, token = FLifetime.Token()](std::uint64_t start, const std::string& reason) {
            token.Post([this, start, reason] { ReceiverLost(start, reason); });
        });
}

void TDabPlayback::ReceiverLost(std::uint64_t start, const std::string& reason) {
    // A report about a service started before the current one (or stopped since by a new open
    // of the same service) is stale.
    if (start != FSession.Starts() || FPlayer == nullptr || FShutdown) {
        return;
    }
    Trace("DAB receiver lost" + (reason.empty() ? std::string() : ": " + reason));
    FPlayer->DabReceiverLost(reason);
}

std::uint64_t TDabPlayback::SlideNumber() const {
    std::lock_guard lock(FSlideLock);
    return FSlideNumber;
}

std::optional<TMotObject> TDabPlayback::Slide() const {
    std::lock_guard lock(FSlideLock);
    return FSlide;
}

std::filesystem::path SaveSlide(const std::filesystem::path& folder, const TMotObject& slide,
                                std::size_t keep) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::create_directories(folder, error);
    const std::string_view bytes(reinterpret_cast<const char*>(slide.Body.data()),
                                 slide.Body.size());
    const auto file =
        folder / (std::to_string(LogoCrc32(bytes)) + (slide.IsPng() ? ".png" : ".jpg"));
    if (!fs::exists(file, error) && !SaveFileAtomically(file, bytes)) {
        return {};
    }
    // Bounded: the oldest pictures go.
    std::vector<std::pair<fs::file_time_type, fs::path>> pictures;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        const auto ext = entry.path().extension();
        if (entry.is_regular_file(error) && (ext == ".jpg" || ext == ".png")) {
            pictures.emplace_back(entry.last_write_time(error), entry.path());
        }
    }
    if (pictures.size() > keep) {
        std::sort(pictures.begin(), pictures.end());
        for (std::size_t i = 0; i + keep < pictures.size(); ++i) {
            if (pictures[i].second != file) {
                fs::remove(pictures[i].second, error);
            }
        }
    }
    return file;
}

TDabPlayback::~TDabPlayback() {
    RecordFor({});
    FLifetime.End();
    Shutdown();
    if (FScanThread.joinable()) {
        FScanThread.join();
    }
}

void TDabPlayback::LoadChannels() {
    TDabServiceList list = LoadDabServiceList(FListFile);
    std::lock_guard lock(FChannelsLock);
    FList = std::move(list);
}

std::vector<TDabChannel> TDabPlayback::Channels() const {
    std::lock_guard lock(FChannelsLock);
    return FList.Channels;
}

std::vector<std::string> TDabPlayback::Captions() const {
    std::lock_guard lock(FChannelsLock);
    return FList.Labels;
}

TDabServiceList TDabPlayback::List() const {
    std::lock_guard lock(FChannelsLock);
    return FList;
}

std::string TDabPlayback::CurrentCaption() const {
    const std::int32_t number = CurrentService();
    std::lock_guard lock(FChannelsLock);
    if (number < 0 || static_cast<std::size_t>(number) >= FList.Labels.size()) {
        return {};
    }
    return FList.Labels[static_cast<std::size_t>(number)];
}

bool TDabPlayback::StartScan(std::span<const TFreqs> blocks, TOnProgress onProgress,
                             TOnScanDone onDone) {
    if (FScanning || FShutdown) {
        return false;
    }
    if (FScanThread.joinable()) {
        FScanThread.join(); // the previous scan's thread has finished its work already
    }
    Stop();
    {
        std::lock_guard lock(FChannelsLock);
        FList = {};
    }
    FScanning = true;
    FScanThread =
        std::jthread([this, list = std::vector<TFreqs>(blocks.begin(), blocks.end()),
                      onProgress = std::move(onProgress), onDone = std::move(onDone)]() mutable {
            ScanThread(std::move(list), std::move(onProgress), std::move(onDone));
        });
    return true;
}

void TDabPlayback::ScanThread(std::vector<TFreqs> blocks, TOnProgress onProgress,
                              TOnScanDone onDone) {
    const TLifetimeToken token = FLifetime.Token();
    TDabServiceList found;
    try {
        TDabScanner scanner(FSession, FHasSource);
        found = scanner.ScanBand(
            blocks,
            [&](const TScanProgress& progress) {
                if (onProgress) {
                    token.PostValue(progress, onProgress);
                }
            },
            FShutdown);
        if (!FShutdown) {
            (void)SaveDabChannels(FListFile, found.Channels);
            (void)SaveDabLabels(FListFile, found);
        }
    } catch (...) {
        // the scan ends with what it found; the window is unlocked below all the same
    }
    {
        std::lock_guard lock(FChannelsLock);
        FList = found;
    }
    FScanning = false;
    if (onDone) {
        token.PostValue(std::move(found), std::move(onDone));
    }
}

void TDabPlayback::AddDetails(TStreamDetails& details) {
    const std::int32_t number = CurrentService();
    if (number < 0) {
        return;
    }
    const std::optional<float> snr = FTuner.SignalToNoise();
    std::lock_guard lock(FChannelsLock);
    const auto index = static_cast<std::size_t>(number);
    if (index >= FList.Channels.size()) {
        return;
    }
    details.Dab = DabServiceDetails(
        FList.Channels[index], index < FList.Ensembles.size() ? FList.Ensembles[index] : "", snr);
}

TEngineHandle TDabPlayback::Open(const std::string& address, IAudioEngine& engine,
                                 const std::function<bool()>& cancelled) {
    std::lock_guard openLock(FOpenLock);
    const auto givenUp = [&] { return FShutdown || (cancelled && cancelled()); };
    const std::int32_t number = DabServiceNumber(address);
    TDabChannel service;
    {
        std::lock_guard lock(FChannelsLock);
        if (number < 0 || static_cast<std::size_t>(number) >= FList.Channels.size()) {
            return 0;
        }
        service = FList.Channels[static_cast<std::size_t>(number)];
    }
    {
        std::lock_guard lock(FSlideLock);
        FSlide.reset();
        ++FSlideNumber;
    }
    FSession.StartService(service, TDabOutput{&engine, nullptr, {}}, number);
    // A stop that came before the start above did not see it: the cancellation covers that.
    bool locked = false;
    for (int i = 0; i < kLockPolls && !givenUp() && CurrentService() >= 0 && !FSession.SourceLost();
         ++i) {
        std::this_thread::sleep_for(kPollInterval);
        if (FTuner.SignalLocked()) {
            locked = true;
            break;
        }
    }
    TEngineHandle channel = 0;
    if (locked && !givenUp() && FSession.WaitForAudio(kFirstDataLimit) && !givenUp()) {
        channel = FSession.CreateEngineStream();
    }
    if (channel == 0 || givenUp()) {
        FSession.StopService();
        channel = 0;
    }
    return channel;
}

void TDabPlayback::Stop() {
    FSession.StopService();
}

void TDabPlayback::Shutdown() {
    FShutdown = true;
    Stop();
}

void TDabPlayback::RecordFor(std::shared_ptr<TPlayRecording> recording) {
    if (FRecording) {
        FRecording->SetSource(nullptr);
    }
    // The session stops writing into the old recorder before it may go.
    FSession.SetRecorder(recording ? &recording->Recorder() : nullptr);
    FRecording = std::move(recording);
    if (FRecording) {
        FRecording->SetSource(this);
    }
}

std::string TDabPlayback::RecordExtension(TEngineHandle channel) const {
    if (channel == 0 || channel != FSession.Channel()) {
        return {};
    }
    const std::int32_t number = CurrentService();
    std::lock_guard lock(FChannelsLock);
    if (number < 0 || static_cast<std::size_t>(number) >= FList.Channels.size()) {
        return {};
    }
    return FList.Channels[static_cast<std::size_t>(number)].IsDabPlus() ? ".m4a" : ".mp2";
}

std::unique_ptr<IRecordTarget> TDabPlayback::CreateRecordTarget(const std::string& path,
                                                                std::string& error) {
    return FSession.CreateRecordTarget(path, false, error);
}
