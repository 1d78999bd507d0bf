#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "rtkdab/UDabFrame.h"
#include "rtkdab/UDabReceiver.h"
#include "rtkdab/USources.h"

// The sample formats of baseband recordings: unsigned 8 bit as a stick delivers it (zero at
// 127.5), signed 16 bit little endian, and pairs of 32-bit floats; full scale is 1.0.
enum class TSampleFormat : std::uint8_t { sfU8, sfS16, sfCf32 };

// The format a file name asks for: ".s16", ".cf32", else 8 bit.
[[nodiscard]] TSampleFormat SampleFormatOf(const std::filesystem::path& file);
// Bytes of one I/Q pair.
[[nodiscard]] std::size_t SampleBytes(TSampleFormat format);
// Converts whole samples: bytes.size() / SampleBytes(format) of them, at most out.size().
// Returns how many were written.
std::size_t ConvertSamples(std::span<const std::uint8_t> bytes, TSampleFormat format,
                           std::span<TIqSample> out);

// A source of baseband samples at kDabSampleRate, centred on the tuned frequency.
//
// Threads: every call on one thread (the tuner's); a live source reads on a thread of its own.
class IIqSource {
public:
    virtual ~IIqSource() = default;
    // Fills the front of buffer; waits at most about 50 ms. 0: nothing yet; -1: the source has
    // ended (Error says why).
    [[nodiscard]] virtual std::int64_t Read(std::span<TIqSample> buffer) = 0;
    // Moves to kHz without reopening; false when the source cannot (a recording), and it is
    // then opened anew.
    [[nodiscard]] virtual bool Tune(std::int32_t /*kHz*/) { return false; }
    // Why the source ended; empty while it runs.
    [[nodiscard]] virtual std::string Error() const { return {}; }
};

// A baseband recording. Paced, it is read at 2.048 Msps; else as fast as it is asked for. A
// sample cut by the end of the file is dropped.
class TIqFileSource final : public IIqSource {
public:
    TIqFileSource(const std::filesystem::path& file, bool paced, bool loop);
    [[nodiscard]] std::int64_t Read(std::span<TIqSample> buffer) override;
    [[nodiscard]] std::string Error() const override { return FError; }

private:
    std::ifstream FFile;
    TSampleFormat FFormat;
    bool FPaced;
    bool FLoop;
    std::vector<std::uint8_t> FBytes;
    std::chrono::steady_clock::time_point FStart;
    std::uint64_t FDelivered = 0; // samples since FStart
    std::string FError;
};

// The 8-bit samples of a live receiver between its reading thread and the tuner's thread.
// Bounded: when the tuner falls behind, the oldest samples are dropped (counted), as a
// receiver that is too slow can only lose signal, never lag behind the air.
//
// Threads: Push and Finish on the reading thread; the rest on the tuner's thread.
class TSampleQueue {
public:
    explicit TSampleQueue(std::size_t maxBytes = std::size_t{8} << 20);
    void Push(std::span<const std::uint8_t> bytes);
    // The source has ended; error says why. Samples already queued are still read.
    void Finish(std::string error);
    // Converts up to out.size() queued samples; waits up to wait for some. 0: none yet;
    // -1: finished and empty.
    [[nodiscard]] std::int64_t Pop(std::span<TIqSample> out, std::chrono::milliseconds wait);
    // Drops what is queued and the next skipSamples samples pushed: samples of the frequency
    // before a retune, still in the receiver's buffers.
    void Clear(std::size_t skipSamples = 0);
    [[nodiscard]] std::string Error() const;
    [[nodiscard]] std::uint64_t Dropped() const { return FDropped; }

private:
    const std::size_t FMaxBytes;
    mutable std::mutex FLock;
    std::condition_variable FReady;
    std::deque<std::vector<std::uint8_t>> FBlocks;
    std::size_t FFront = 0; // bytes of FBlocks.front() already read
    std::size_t FBytes = 0;
    std::size_t FSkipBytes = 0;
    std::optional<std::uint8_t> FCarry;
    bool FFinished = false;
    std::string FError;
    std::atomic<std::uint64_t> FDropped{0};
};

// Keeps the 8-bit samples of a stick out of clipping by stepping through the tuner's gains:
// one step down while more than a few samples in ten thousand hit the rails, one step up while
// the level stays low without any clipping. Decides once per kAgcWindow samples.
//
// Threads: one at a time (the reading thread measures, the tuner thread applies).
class TGainControl {
public:
    static constexpr std::size_t kAgcWindow = kDabSampleRate / 10;
    // gains: the tuner's gains in tenths of dB, ascending; starts near the middle.
    explicit TGainControl(std::vector<int> gains);
    // Measures 8-bit I/Q pairs; the gain to set (tenths of dB) when it should change.
    [[nodiscard]] std::optional<int> Measure(std::span<const std::uint8_t> bytes);
    [[nodiscard]] int Gain() const { return FGains.empty() ? 0 : FGains[FIndex]; }
    // After a retune the level starts anew; the gain stays.
    void Restart();

private:
    std::vector<int> FGains;
    std::size_t FIndex = 0;
    std::uint64_t FSamples = 0;
    std::uint64_t FClipped = 0;
    double FPower = 0;
    std::uint64_t FSettle = 0; // samples to skip after a change
};

// The samples of a recording, a stick or an rtl_tcp server, demodulated by our receiver into
// ETI frames, so the tuner reads them like any ETI stream. Not a file as far as pacing goes:
// a recording paces itself by its samples. A source that delivers no samples for
// kSilentSourceLimit (a server being reconnected, a stick that hangs) has no signal.
//
// Threads: the tuner's thread, as every IEtiSource.
inline constexpr auto kSilentSourceLimit = std::chrono::milliseconds(200);

class TDemodulatingSource final : public IEtiSource {
public:
    explicit TDemodulatingSource(std::unique_ptr<IIqSource> samples);
    [[nodiscard]] std::int64_t Read(std::span<std::uint8_t> buffer) override;
    [[nodiscard]] bool IsFile() const override { return false; }
    [[nodiscard]] bool Retune(std::int32_t kHz) override;
    void SetSubChannels(const std::set<std::uint8_t>& wanted) override;
    [[nodiscard]] std::optional<TSignalState> Signal() const override;
    [[nodiscard]] std::string Error() const override { return FSamples->Error(); }
    [[nodiscard]] TReceiverStats ReceiverStats() const { return FReceiver.Stats(); }

private:
    std::unique_ptr<IIqSource> FSamples;
    std::vector<TIqSample> FBuffer;
    std::vector<std::uint8_t> FPending; // ETI frames not yet read
    std::size_t FPendingStart = 0;
    std::chrono::steady_clock::time_point FLastSamples; // or the open, the last retune
    TDabReceiver FReceiver;                             // last: its handler fills FPending
};
