#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <variant>

#include "dab/URtkDabApi.h"
#include "rtkdab/UEtiParser.h"
#include "rtkdab/USources.h"
#include "rtkdab/USubChannel.h"

// What the tuner counted since its last tune (tunelark-dab prints it).
struct TTunerStatistics {
    bool Demodulating = false; // the source demodulates a signal itself
    float SnrDb = 0.f;
    std::uint64_t Frames = 0; // ETI frames handed on
    std::uint64_t Fibs = 0;
    std::uint64_t FibCrcErrors = 0;
    std::uint64_t RsFailures = 0; // DAB+ super frames dropped as uncorrectable
};

// A tuned source that delivers no ETI frame for this long, or in this many bytes (about as
// many as a live stream sends in that time), is closed (a command's process group ended) until
// the next tune: a dead command costs nothing, and one that sends garbage only a moment. A
// source that demodulates a signal is kept: without frames it has no signal, and a signal may
// come back.
inline constexpr auto kSyncLimit = std::chrono::seconds(4);
inline constexpr std::size_t kSyncByteLimit = std::size_t{1} << 20;

// The tuner behind the RTDAB_ entry points: plays the ETI source of the tuned frequency on its
// own thread and calls back with the FIBs of every frame and the units of added sub-channels.
//
// The source of a frequency runs only while it is tuned: a tune to another frequency, a stop
// and the destruction end it (a command with its whole process group). A stick or an rtl_tcp
// server named for both frequencies stays open and retunes instead. The wanted sub-channels
// reach the source, so a demodulating one decodes only those.
//
// Threads: every public method may be called from any thread, also from inside a callback.
// Callbacks run on the device thread and receive buffers valid for the call only. Tune waits
// for a callback in progress: once it returns, no data of the frequency before is delivered.
// So a callback must not wait for a thread that is tuning.
class TTunerDevice {
public:
    explicit TTunerDevice(TTunerSettings settings);
    ~TTunerDevice();
    TTunerDevice(const TTunerDevice&) = delete;
    TTunerDevice& operator=(const TTunerDevice&) = delete;

    void Start();
    void Stop();
    void SetFicCallback(TRTDAB_NOTIFY_FIC_DATA_FUNCTION callback) { FFicCallback = callback; }
    void SetMscCallback(TRTDAB_NOTIFY_MSC_DATA_FUNCTION callback) { FMscCallback = callback; }
    void Tune(std::int32_t kHz, std::int32_t bandwidth);
    [[nodiscard]] std::int32_t Frequency() const { return FFrequency; }
    [[nodiscard]] std::int32_t Bandwidth() const { return FBandwidth; }

    // A source exists for the tuned frequency and delivered a good frame in the last 500 ms;
    // for a demodulating source also: its receiver has not lost the signal.
    [[nodiscard]] bool SignalPresent() const;
    // Frame sync held: the last two frames were good and recent.
    [[nodiscard]] bool SignalLock() const;
    // 0..100: share of FIBs with a good CRC over the last second; for a demodulating source
    // the signal-to-noise ratio (0 dB: 0, 20 dB and more: 100) while a signal is present.
    [[nodiscard]] std::int32_t SignalQuality() const;
    // Known to carry nothing: no source for the tuned frequency, or a demodulating source that
    // found no DAB signal there (decided within about 150 ms of a tune, so a scan moves on).
    [[nodiscard]] bool NoSignal() const;
    // The source of the tuned frequency has ended (Read gave up: a stick unplugged, a server
    // gone for good, a recording played to its end) and nothing comes until the next tune,
    // which opens it anew: why, or "" when it did not say. nullopt while it runs.
    [[nodiscard]] std::optional<std::string> SourceEnded() const;
    [[nodiscard]] TTunerStatistics Statistics() const;

    void AddSubChannel(std::uint8_t subChId, bool dabPlus);
    void DelSubChannel(std::uint8_t subChId);
    [[nodiscard]] std::uint64_t FramesSkipped() const { return FSkipped; }

private:
    struct TSubChannel {
        bool DabPlus = false;
        std::unique_ptr<TLayer2Assembler> Layer2;
        std::unique_ptr<TSuperframeAssembler> Superframe;
        std::uint64_t Uncorrectable = 0; // of Superframe, already counted
    };
    struct TFibCount {
        std::chrono::steady_clock::time_point Time;
        std::uint32_t Total = 0;
        std::uint32_t Good = 0;
    };

    void Execute(std::stop_token stop);
    void ProcessFrame(const TEtiFrame& frame, std::uint64_t generation);
    // Frames read before a tune (generation is then old) do not count for the new frequency.
    void RecordFrame(bool good, std::uint32_t fibs, std::uint32_t goodFibs,
                     std::uint64_t generation);
    void RecordSignal(const std::optional<TSignalState>& signal, std::uint64_t generation);
    void RecordEnded(std::string reason, std::uint64_t generation);
    [[nodiscard]] bool SignalPresentLocked(std::chrono::steady_clock::duration window,
                                           std::uint32_t run) const;
    // The sub-channels to hand to the source, when they changed since it last got them.
    [[nodiscard]] std::optional<std::set<std::uint8_t>> WantedChange(bool always);

    TTunerSettings FSettings;
    std::atomic<TRTDAB_NOTIFY_FIC_DATA_FUNCTION> FFicCallback{nullptr};
    std::atomic<TRTDAB_NOTIFY_MSC_DATA_FUNCTION> FMscCallback{nullptr};
    std::atomic<std::int32_t> FFrequency{0};
    std::atomic<std::int32_t> FBandwidth{0};
    std::atomic<std::uint64_t> FGeneration{0}; // raised by every Tune
    std::atomic<std::uint64_t> FSkipped{0};

    mutable std::mutex FStateLock; // signal state and sub-channels
    std::deque<TFibCount> FFibHistory;
    std::chrono::steady_clock::time_point FLastGoodFrame{};
    std::uint32_t FGoodRun = 0;
    bool FHasSource = false;
    std::optional<TSignalState> FSignal; // of a demodulating source, as last read
    std::optional<std::string> FEnded;   // why the tuned source ended; reset by Tune
    TTunerStatistics FStatistics;
    std::map<std::uint8_t, TSubChannel> FSubChannels;
    std::uint64_t FSubChannelChanges = 0; // raised by Add/DelSubChannel
    std::uint64_t FSubChannelsGiven = 0;  // the value the source last got

    // Held while the callbacks of a frame run and while Tune changes the generation; recursive,
    // so a callback may tune.
    std::recursive_mutex FCallbackLock;

    std::mutex FThreadLock;
    std::jthread FThread;
};
