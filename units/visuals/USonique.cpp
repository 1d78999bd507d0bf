#include "visuals/USonique.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <system_error>

#include "core/UStrings.h"
#include "core/UTime.h"

namespace {

constexpr std::size_t kWaveSamples = 512;
constexpr std::size_t kSpectrumBins = 256;

std::int8_t HighByte(std::int16_t sample) {
    return static_cast<std::int8_t>(sample >> 8);
}

void FillWaveform(IAudioEngine& engine, TEngineHandle channel, bool stereo, TVisData& data) {
    // The engine always delivers 16-bit PCM (8-bit sources are converted), so only that case
    // arises here.
    std::array<std::int16_t, kWaveSamples * 2> samples{};
    const std::uint32_t bytes = (stereo ? kWaveSamples * 2 : kWaveSamples) * sizeof(std::int16_t);
    const std::uint32_t got = engine.ChannelGetData(channel, samples.data(), bytes);
    if (got == kDataError) {
        return;
    }
    for (std::size_t k = 0; k < kWaveSamples; ++k) {
        if (stereo) {
            data.Waveform[0][k] = HighByte(samples[2 * k]);
            data.Waveform[1][k] = HighByte(samples[2 * k + 1]);
        } else {
            data.Waveform[0][k] = data.Waveform[1][k] = HighByte(samples[k]);
        }
    }
}

void FillSpectrum(IAudioEngine& engine, TEngineHandle channel, std::uint32_t channels,
                  TVisData& data) {
    if (channels <= 1) {
        std::array<float, kSpectrumBins> magnitudes{};
        if (engine.ChannelGetData(channel, magnitudes.data(), kDataFft512) == kDataError) {
            return;
        }
        for (std::size_t k = 0; k < kSpectrumBins; ++k) {
            data.Spectrum[0][k] = data.Spectrum[1][k] = SpectrumByte(magnitudes[k]);
        }
        return;
    }
    // 256 values per channel of the stream, interleaved by channel.
    std::vector<float> magnitudes(kSpectrumBins * channels);
    if (engine.ChannelGetData(channel, magnitudes.data(), kDataFft512 | kDataFftIndividual) ==
        kDataError) {
        return;
    }
    for (std::size_t k = 0; k < kSpectrumBins; ++k) {
        data.Spectrum[0][k] = SpectrumByte(magnitudes[channels * k]);
        data.Spectrum[1][k] = SpectrumByte(magnitudes[channels * k + 1]);
    }
}

struct TScanState {
    IVisualPluginRunner& Runner;
    std::string_view Extension;
    std::chrono::steady_clock::time_point Deadline;
    const std::atomic<bool>* Stop;
    std::set<std::filesystem::path> Visited;
    std::size_t Entries = 0;
    std::size_t Libraries = 0;
    TPluginScan Result;
};

// False once a bound or a stop ended the scan.
bool ScanLevel(TScanState& state, const std::filesystem::path& folder, std::size_t depth) {
    std::error_code error;
    // Followed links resolve to a folder already seen: a loop, or the same folder twice.
    const std::filesystem::path real = std::filesystem::canonical(folder, error);
    if (error || !state.Visited.insert(real).second) {
        return true;
    }
    std::vector<std::filesystem::path> entries;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        if (++state.Entries > kPluginScanMaxEntries) {
            return false;
        }
        entries.push_back(it->path());
    }
    // Directory order is arbitrary; a sorted list keeps the menu stable between starts.
    std::sort(entries.begin(), entries.end());
    for (const auto& entry : entries) {
        std::error_code kind;
        if (std::filesystem::is_directory(entry, kind)) {
            if (depth < kPluginScanMaxDepth && !ScanLevel(state, entry, depth + 1)) {
                return false;
            }
            continue;
        }
        if (!EqualsNoCase(entry.extension().string(), state.Extension)) {
            continue;
        }
        if ((state.Stop != nullptr && state.Stop->load()) ||
            std::chrono::steady_clock::now() >= state.Deadline ||
            ++state.Libraries > kPluginScanMaxLibraries) {
            return false;
        }
        std::string name = state.Runner.QueryName(entry);
        if (!name.empty()) {
            state.Result.Found.emplace_back(std::move(name), entry);
        } else if (state.Stop == nullptr || !state.Stop->load()) {
            std::string why = state.Runner.Failure();
            state.Result.Failed.emplace_back(entry, why.empty() ? "is not a visual plug-in" : why);
        }
    }
    return true;
}

} // namespace

TPluginScan ScanPluginFolder(IVisualPluginRunner& runner, const std::filesystem::path& folder,
                             std::string_view extension, std::chrono::steady_clock::duration budget,
                             const std::atomic<bool>* stop) {
    TScanState state{runner, extension, std::chrono::steady_clock::now() + budget, stop, {}, 0,
                     0,      {}};
    state.Result.Complete = ScanLevel(state, folder, 0);
    return std::move(state.Result);
}

std::uint8_t SpectrumByte(float magnitude) {
    if (!(magnitude > 0.0F)) {
        return 0;
    }
    const double scaled = std::nearbyint(static_cast<double>(magnitude) * 512.0);
    return static_cast<std::uint8_t>(std::min(scaled, 255.0));
}

void MakeOpaque(std::span<std::uint32_t> pixels) {
    for (auto& pixel : pixels) {
        pixel |= 0xFF000000U;
    }
}

bool FillVisData(IAudioEngine& engine, TEngineHandle channel, bool useWave, bool useSpectrum,
                 std::uint32_t& lastTick, TVisData& data) {
    const auto info = engine.ChannelGetInfo(channel);
    if (!info) {
        return false;
    }
    const std::uint64_t position = engine.ChannelGetPosition(channel, kPosByte);
    if (position != kPosError) {
        data.TimeStamp = static_cast<std::uint32_t>(
            std::llround(engine.ChannelBytes2Seconds(channel, position) * 1000.0));
    } else {
        // Unknown position: any time stamp that grows with time will do.
        lastTick = static_cast<std::uint32_t>(NowMs());
        data.TimeStamp = lastTick;
    }
    if (useWave) {
        FillWaveform(engine, channel, info->Chans >= 2, data);
    }
    if (useSpectrum) {
        FillSpectrum(engine, channel, info->Chans, data);
    }
    return true;
}

TSonique::TSonique(IAudioEngine* engine, std::shared_ptr<IVisualPluginRunner> runner,
                   std::filesystem::path settingsFile)
    : FEngine(engine), FRunner(std::move(runner)), FVisIniFileName(std::move(settingsFile)) {}

TSonique::~TSonique() {
    std::lock_guard guard(FLock);
    SetActiveLocked(false);
}

TPluginScan TSonique::ScanFolder(const std::filesystem::path& folder, std::string_view extension) {
    if (!FRunner) {
        return {};
    }
    TPluginScan scan = ScanPluginFolder(*FRunner, folder, extension);
    AddPlugins(scan.Found);
    return scan;
}

void TSonique::AddPlugins(std::vector<std::pair<std::string, std::filesystem::path>> found) {
    std::lock_guard guard(FLock);
    for (auto& plugin : found) {
        FVisuals.push_back(std::move(plugin));
    }
}

void TSonique::SetOnFailed(
    std::function<void(const std::string& name, const std::string& why)> handler) {
    std::lock_guard guard(FLock);
    FOnFailed = std::move(handler);
}

std::int32_t TSonique::Count() const {
    std::lock_guard guard(FLock);
    return static_cast<std::int32_t>(FVisuals.size());
}

std::string TSonique::Plugin(std::int32_t index) const {
    std::lock_guard guard(FLock);
    if (index < 0 || static_cast<std::size_t>(index) >= FVisuals.size()) {
        return {};
    }
    return FVisuals[static_cast<std::size_t>(index)].first;
}

std::filesystem::path TSonique::PluginPath(std::int32_t index) const {
    std::lock_guard guard(FLock);
    if (index < 0 || static_cast<std::size_t>(index) >= FVisuals.size()) {
        return {};
    }
    return FVisuals[static_cast<std::size_t>(index)].second;
}

std::int32_t TSonique::Selected() const {
    std::lock_guard guard(FLock);
    return FSelected;
}

void TSonique::SetSelected(std::int32_t value) {
    std::lock_guard guard(FLock);
    if (value == FSelected) {
        return;
    }
    const bool wasActive = FActive;
    SetActiveLocked(false);
    FSelected = value;
    SetActiveLocked(wasActive);
}

bool TSonique::Active() const {
    std::lock_guard guard(FLock);
    return FActive;
}

bool TSonique::UseWave() const {
    std::lock_guard guard(FLock);
    return FUseWave;
}

bool TSonique::UseSpectrum() const {
    std::lock_guard guard(FLock);
    return FUseSpectrum;
}

void TSonique::SetActive(bool value) {
    std::lock_guard guard(FLock);
    SetActiveLocked(value);
}

void TSonique::SetActiveLocked(bool value) {
    if (!FRunner) {
        return;
    }
    if (FActive) {
        FRunner->Unload();
        FActive = false;
    }
    if (!value || FSelected < 0 || static_cast<std::size_t>(FSelected) >= FVisuals.size()) {
        return;
    }
    std::uint32_t required = 0;
    const auto& plugin = FVisuals[static_cast<std::size_t>(FSelected)];
    if (!FRunner->Load(plugin.second, FVisIniFileName, required)) {
        if (FOnFailed) {
            FOnFailed(plugin.first, FRunner->Failure());
        }
        return;
    }
    FActive = true;
    FUseWave = (required & kVisWantsWaveform) != 0;
    FUseSpectrum = (required & kVisWantsSpectrum) != 0;
}

void TSonique::Render(TPixelBuffer& frame, TEngineHandle channel) {
    std::lock_guard guard(FLock);
    if (!FActive || FEngine == nullptr || frame.Width <= 0 || frame.Height <= 0) {
        return;
    }
    FData = TVisData{};
    if (!FillVisData(*FEngine, channel, FUseWave, FUseSpectrum, FLastTick, FData)) {
        return;
    }
    if (!frame.Valid()) {
        return;
    }
    if (!FRunner->Render(frame.Pixels, frame.Width, frame.Height, FData)) {
        // The plug-in is gone (crashed or hung): stop asking it; the frame stays as it was.
        const std::string why = FRunner->Failure();
        FRunner->Unload();
        FActive = false;
        if (FOnFailed && static_cast<std::size_t>(FSelected) < FVisuals.size()) {
            FOnFailed(FVisuals[static_cast<std::size_t>(FSelected)].first, why);
        }
        return;
    }
    MakeOpaque(frame.Pixels);
}
