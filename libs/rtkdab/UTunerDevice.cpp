#include "rtkdab/UTunerDevice.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "core/UCrc.h"
#include "core/UTrace.h"
#include "dab/UFicParser.h"

namespace {

using TClock = std::chrono::steady_clock;
constexpr auto kFrameTime = std::chrono::milliseconds(24);
constexpr auto kPresentWindow = std::chrono::milliseconds(500);
constexpr auto kLockWindow = std::chrono::milliseconds(200);
constexpr auto kQualityWindow = std::chrono::seconds(1);

} // namespace

TTunerDevice::TTunerDevice(TTunerSettings settings) : FSettings(std::move(settings)) {}

TTunerDevice::~TTunerDevice() {
    Stop();
}

void TTunerDevice::Start() {
    std::lock_guard lock(FThreadLock);
    if (!FThread.joinable()) {
        FThread = std::jthread([this](std::stop_token stop) {
            try {
                Execute(stop);
            } catch (const std::exception& e) {
                Trace(std::string("DAB tuner thread ended: ") + e.what());
            } catch (...) {
                Trace("DAB tuner thread ended");
            }
        });
    }
}

void TTunerDevice::Stop() {
    std::lock_guard lock(FThreadLock);
    if (FThread.joinable()) {
        FThread.request_stop();
        if (FThread.get_id() == std::this_thread::get_id()) {
            FThread.detach(); // called from a callback: the loop ends on its own
        } else {
            FThread.join();
        }
    }
}

void TTunerDevice::Tune(std::int32_t kHz, std::int32_t bandwidth) {
    std::lock_guard callbacks(FCallbackLock);
    FFrequency = kHz;
    FBandwidth = bandwidth;
    std::lock_guard lock(FStateLock);
    ++FGeneration;
    FFibHistory.clear();
    FGoodRun = 0;
    FLastGoodFrame = {};
    FHasSource = FSettings.Sources.contains(kHz);
    FSignal.reset();
    FEnded.reset();
    FStatistics = {};
    for (auto& [id, sub] : FSubChannels) {
        if (sub.Layer2) {
            sub.Layer2->Reset();
        }
        if (sub.Superframe) {
            sub.Superframe->Reset();
        }
    }
}

bool TTunerDevice::SignalPresentLocked(TClock::duration window, std::uint32_t run) const {
    if (!FHasSource || FGoodRun < run || TClock::now() - FLastGoodFrame >= window) {
        return false;
    }
    return !FSignal || !FSignal->NoSignal;
}

bool TTunerDevice::SignalPresent() const {
    std::lock_guard lock(FStateLock);
    return SignalPresentLocked(kPresentWindow, 1);
}

bool TTunerDevice::SignalLock() const {
    std::lock_guard lock(FStateLock);
    return SignalPresentLocked(kLockWindow, 2);
}

std::int32_t TTunerDevice::SignalQuality() const {
    std::lock_guard lock(FStateLock);
    if (FSignal) {
        if (!SignalPresentLocked(kPresentWindow, 1)) {
            return 0;
        }
        return static_cast<std::int32_t>(std::clamp(FSignal->SnrDb * 5.f, 0.f, 100.f));
    }
    const auto since = TClock::now() - kQualityWindow;
    std::uint64_t total = 0;
    std::uint64_t good = 0;
    for (const auto& entry : FFibHistory) {
        if (entry.Time >= since) {
            total += entry.Total;
            good += entry.Good;
        }
    }
    return total == 0 ? 0 : static_cast<std::int32_t>(good * 100 / total);
}

void TTunerDevice::AddSubChannel(std::uint8_t subChId, bool dabPlus) {
    std::lock_guard lock(FStateLock);
    TSubChannel sub;
    sub.DabPlus = dabPlus;
    FSubChannels[subChId & 0x3F] = std::move(sub);
    ++FSubChannelChanges;
}

void TTunerDevice::DelSubChannel(std::uint8_t subChId) {
    std::lock_guard lock(FStateLock);
    FSubChannels.erase(subChId & 0x3F);
    ++FSubChannelChanges;
}

bool TTunerDevice::NoSignal() const {
    std::lock_guard lock(FStateLock);
    return !FHasSource || FEnded || (FSignal && FSignal->NoSignal);
}

std::optional<std::string> TTunerDevice::SourceEnded() const {
    std::lock_guard lock(FStateLock);
    return FEnded;
}

TTunerStatistics TTunerDevice::Statistics() const {
    std::lock_guard lock(FStateLock);
    auto statistics = FStatistics;
    if (FSignal) {
        statistics.Demodulating = true;
        statistics.SnrDb = FSignal->SnrDb;
    }
    return statistics;
}

std::optional<std::set<std::uint8_t>> TTunerDevice::WantedChange(bool always) {
    std::lock_guard lock(FStateLock);
    if (!always && FSubChannelsGiven == FSubChannelChanges) {
        return std::nullopt;
    }
    FSubChannelsGiven = FSubChannelChanges;
    std::set<std::uint8_t> wanted;
    for (const auto& [id, sub] : FSubChannels) {
        wanted.insert(id);
    }
    return wanted;
}

void TTunerDevice::RecordSignal(const std::optional<TSignalState>& signal,
                                std::uint64_t generation) {
    std::lock_guard lock(FStateLock);
    if (generation != FGeneration) {
        return; // measured before a tune: it says nothing of the new frequency
    }
    FSignal = signal;
}

void TTunerDevice::RecordEnded(std::string reason, std::uint64_t generation) {
    std::lock_guard lock(FStateLock);
    if (generation == FGeneration) {
        FEnded = std::move(reason);
    }
}

void TTunerDevice::RecordFrame(bool good, std::uint32_t fibs, std::uint32_t goodFibs,
                               std::uint64_t generation) {
    const auto now = TClock::now();
    std::lock_guard lock(FStateLock);
    if (generation != FGeneration) {
        return;
    }
    if (good) {
        ++FGoodRun;
        FLastGoodFrame = now;
        ++FStatistics.Frames;
        FStatistics.Fibs += fibs;
        FStatistics.FibCrcErrors += fibs - goodFibs;
    } else {
        FGoodRun = 0;
    }
    FFibHistory.push_back({now, fibs, goodFibs});
    while (!FFibHistory.empty() && now - FFibHistory.front().Time > kQualityWindow) {
        FFibHistory.pop_front();
    }
}

void TTunerDevice::ProcessFrame(const TEtiFrame& frame, std::uint64_t generation) {
    std::uint32_t goodFibs = 0;
    const auto fibs = static_cast<std::uint32_t>(frame.Fic.size() / kFibSize);
    for (std::uint32_t i = 0; i < fibs; ++i) {
        goodFibs += kCrc16Ccitt.Check(frame.Fic.subspan(i * kFibSize, kFibSize)) ? 1 : 0;
    }
    RecordFrame(true, fibs, goodFibs, generation);

    // Units are collected under the lock and delivered after it, so a callback may call back
    // into the device.
    struct TUnit {
        std::uint8_t SubChId;
        std::vector<std::uint8_t> Data;
    };
    std::vector<TUnit> units;
    {
        std::lock_guard lock(FStateLock);
        if (generation != FGeneration) {
            return;
        }
        for (const auto& sub : frame.SubChannels) {
            const auto it = FSubChannels.find(sub.SubChId);
            if (it == FSubChannels.end()) {
                continue;
            }
            auto& state = it->second;
            const TUnitSink sink = [&](std::span<const std::uint8_t> unit) {
                units.push_back({sub.SubChId, {unit.begin(), unit.end()}});
            };
            if (state.DabPlus) {
                if (!state.Superframe) {
                    state.Superframe = std::make_unique<TSuperframeAssembler>(sub.Data.size());
                }
                state.Superframe->Push(sub.Data, sink);
                const auto uncorrectable = state.Superframe->Uncorrectable();
                FStatistics.RsFailures += uncorrectable - state.Uncorrectable;
                state.Uncorrectable = uncorrectable;
            } else {
                if (!state.Layer2) {
                    state.Layer2 = std::make_unique<TLayer2Assembler>();
                }
                state.Layer2->Push(sub.Data, sink);
            }
        }
    }
    // Again under the callback lock: a tune since the check above (the front end resets its
    // FIC parser and retunes while a frame is in flight) must not get this frame's data.
    std::lock_guard callbacks(FCallbackLock);
    if (generation != FGeneration) {
        return;
    }
    if (const auto fic = FFicCallback.load(); fic != nullptr && !frame.Fic.empty()) {
        std::array<std::uint8_t, 128> copy{};
        std::copy(frame.Fic.begin(), frame.Fic.end(), copy.begin());
        fic(copy.data(), static_cast<std::int32_t>(frame.Fic.size()), frame.Mid);
    }
    if (const auto msc = FMscCallback.load(); msc != nullptr) {
        for (auto& unit : units) {
            if (generation != FGeneration) {
                break;
            }
            msc(unit.Data.data(), static_cast<std::int32_t>(unit.Data.size()), unit.SubChId);
        }
    }
}

void TTunerDevice::Execute(std::stop_token stop) {
    std::uint64_t generation = ~std::uint64_t{0};
    std::unique_ptr<IEtiSource> source;
    std::optional<TSourceSpec> sourceSpec; // what source was opened for
    TEtiStreamSync sync;
    std::vector<std::uint8_t> buffer(kEtiFrameSize);
    auto deadline = TClock::now();
    // A source that yields no frame for kSyncLimit or kSyncByteLimit (from the tune or the last
    // frame) is given up until the next tune.
    auto lastFrame = TClock::now();
    std::size_t bytesWithoutFrame = 0;
    std::uint64_t lastSkipped = 0;
    while (!stop.stop_requested()) {
        if (generation != FGeneration) {
            generation = FGeneration;
            const std::int32_t kHz = FFrequency;
            const auto it = FSettings.Sources.find(kHz);
            // A stick or a server stays open and retunes; the rest start anew.
            const bool kept = source && it != FSettings.Sources.end() && sourceSpec &&
                              SameDevice(*sourceSpec, it->second) && source->Retune(kHz);
            if (!kept) {
                source.reset(); // the old process group is ended before the new one starts
                sourceSpec.reset();
                if (it != FSettings.Sources.end()) {
                    source = OpenSource(it->second, kHz, FSettings);
                    sourceSpec = it->second;
                }
            }
            sync.Reset();
            if (source) {
                if (const auto wanted = WantedChange(true)) {
                    source->SetSubChannels(*wanted);
                }
            }
            deadline = TClock::now();
            lastFrame = deadline;
            bytesWithoutFrame = 0;
        }
        if (!source) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            continue;
        }
        if (const auto wanted = WantedChange(false)) {
            source->SetSubChannels(*wanted);
        }
        const auto n = source->Read(buffer);
        const auto signal = source->Signal();
        RecordSignal(signal, generation);
        if (n < 0) {
            const auto error = source->Error();
            Trace("DAB source of " + std::to_string(FFrequency.load()) + " kHz ended" +
                  (error.empty() ? std::string() : ": " + error));
            source.reset();
            sourceSpec.reset();
            RecordEnded(error, generation);
            if (signal) {
                // No signal from now on; the SNR stays as last measured, for the statistics.
                RecordSignal(
                    TSignalState{false, true, signal->SnrDb, signal->Fibs, signal->FibCrcErrors},
                    generation);
            }
            continue;
        }
        if (!signal &&
            (TClock::now() - lastFrame > kSyncLimit || bytesWithoutFrame > kSyncByteLimit)) {
            source.reset();
            sourceSpec.reset();
            continue;
        }
        if (n == 0) {
            continue;
        }
        bytesWithoutFrame += static_cast<std::size_t>(n);
        sync.Push(std::span(buffer).first(static_cast<std::size_t>(n)));
        while (auto frame = sync.Next()) {
            if (sync.Skipped() != lastSkipped) {
                FSkipped += sync.Skipped() - lastSkipped;
                lastSkipped = sync.Skipped();
                RecordFrame(false, 0, 0, generation);
            }
            if (generation != FGeneration || stop.stop_requested()) {
                break;
            }
            ProcessFrame(*frame, generation);
            lastFrame = TClock::now();
            bytesWithoutFrame = 0;
            // Recordings play at the pace of the broadcast; a live command sets its own pace.
            if (source->IsFile() && FSettings.Paced) {
                deadline += kFrameTime;
                const auto now = TClock::now();
                if (deadline < now - std::chrono::seconds(1)) {
                    deadline = now;
                }
                std::this_thread::sleep_until(deadline);
            }
        }
        if (sync.Skipped() != lastSkipped) {
            FSkipped += sync.Skipped() - lastSkipped;
            lastSkipped = sync.Skipped();
        }
    }
}
