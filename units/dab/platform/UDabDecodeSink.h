#pragma once

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "dab/UDabSession.h"
#include "engine/platform/UEngineFaad.h"
#include "engine/platform/UFFmpegDecoder.h"

// Decodes a service's audio with the decoders the audio engine uses (libfaad2 with the
// 960-sample configuration for DAB+, FFmpeg for Layer II) and drops the PCM: the decode work of
// playback without a sound device that would hold it to real time.
//
// For tools and benchmarks. Threads: Push comes from the tuner's callback thread, the decoder runs
// on its own thread (as in the engine) and blocks in its reader until data arrive or Finish closes
// the input.
class TDabDecodeSink final : public IDabStreamSink {
public:
    using TClock = std::chrono::steady_clock;
    static constexpr std::uint32_t kOutRate = 48000;

    explicit TDabDecodeSink(bool dabPlus) : FThread([this, dabPlus] { Run(dabPlus); }) {}
    ~TDabDecodeSink() override { Finish(); }
    TDabDecodeSink(const TDabDecodeSink&) = delete;
    TDabDecodeSink& operator=(const TDabDecodeSink&) = delete;

    void Push(std::span<const std::uint8_t> bytes) override {
        {
            std::lock_guard lock(FLock);
            FPending.insert(FPending.end(), bytes.begin(), bytes.end());
        }
        FReady.notify_one();
    }

    // Ends the input and waits until everything pushed is decoded.
    void Finish() {
        {
            std::lock_guard lock(FLock);
            FClosed = true;
        }
        FReady.notify_one();
        if (FThread.joinable()) {
            FThread.join();
        }
    }

    // After Finish: decoded seconds at kOutRate, the channels, and when the last PCM came.
    [[nodiscard]] double Seconds() const {
        return FChannels == 0 ? 0.0 : static_cast<double>(FSamples) / FChannels / kOutRate;
    }
    [[nodiscard]] std::uint32_t Channels() const { return FChannels; }
    [[nodiscard]] bool Opened() const { return FOpened; }
    [[nodiscard]] TClock::time_point LastOutput() const { return FLastOutput; }

private:
    std::int32_t Read(std::span<std::uint8_t> buffer) {
        std::unique_lock lock(FLock);
        FReady.wait(lock, [this] { return FStart < FPending.size() || FClosed; });
        const auto n = std::min(buffer.size(), FPending.size() - FStart);
        std::copy_n(FPending.begin() + static_cast<std::ptrdiff_t>(FStart), n, buffer.begin());
        FStart += n;
        if (FStart == FPending.size()) {
            FPending.clear();
            FStart = 0;
        }
        return static_cast<std::int32_t>(n);
    }

    void Run(bool dabPlus) {
        TByteReader reader = [this](std::span<std::uint8_t> buffer) { return Read(buffer); };
        std::unique_ptr<IEngineDecoder> decoder;
        if (dabPlus) {
            decoder = OpenFaadDecoder(reader, kOutRate);
        } else {
            TDecoderOptions options;
            options.OutRate = kOutRate;
            options.FormatHint = "mp3"; // FFmpeg's MPEG audio demuxer, Layer II included
            options.Name = "dab.mp2";
            decoder = OpenFFmpegDecoder(reader, options);
        }
        std::vector<float> pcm;
        if (decoder) {
            FOpened = true;
            while (decoder->Decode(pcm)) {
                if (!pcm.empty()) {
                    FSamples += pcm.size();
                    FLastOutput = TClock::now();
                    pcm.clear();
                }
            }
            FChannels = decoder->Format().Chans;
        }
        // Whatever the decoder left (or all of it when none opened) is drained, so Push
        // never piles up data nobody reads.
        std::array<std::uint8_t, 4096> rest{};
        while (Read(rest) > 0) {
        }
    }

    std::mutex FLock;
    std::condition_variable FReady;
    std::vector<std::uint8_t> FPending;
    std::size_t FStart = 0;
    bool FClosed = false;
    std::uint64_t FSamples = 0;
    std::uint32_t FChannels = 0;
    bool FOpened = false;
    TClock::time_point FLastOutput{};
    std::thread FThread; // last: starts once everything above exists
};
