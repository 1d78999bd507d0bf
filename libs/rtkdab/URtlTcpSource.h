#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "rtkdab/UIqSources.h"

// The rtl_tcp protocol: the server greets with 12 bytes ("RTL0", then the tuner type and the
// number of its gains, big endian) and streams 8-bit I/Q; the client sends 5-byte commands
// (the code, then the value big endian).
inline constexpr std::size_t kRtlTcpHeaderSize = 12;
inline constexpr std::uint8_t kRtlTcpFrequency = 0x01;  // Hz
inline constexpr std::uint8_t kRtlTcpSampleRate = 0x02; // samples per second
inline constexpr std::uint8_t kRtlTcpGainMode = 0x03;   // 0 automatic, 1 manual
inline constexpr std::uint8_t kRtlTcpGain = 0x04;       // tenths of dB
inline constexpr std::uint8_t kRtlTcpPpm = 0x05;        // frequency correction
inline constexpr std::uint8_t kRtlTcpAgc = 0x08;        // the demodulator chip's own AGC

struct TRtlTcpHeader {
    std::uint32_t TunerType = 0;
    std::uint32_t GainCount = 0;
};

// nullopt unless the bytes start with "RTL0".
[[nodiscard]] std::optional<TRtlTcpHeader>
ParseRtlTcpHeader(std::span<const std::uint8_t, kRtlTcpHeaderSize> bytes);
[[nodiscard]] std::array<std::uint8_t, 5> RtlTcpCommand(std::uint8_t code, std::uint32_t value);

// Connections tried in a row after the server was lost (or never answered) before the source
// ends, the first wait between them, doubled after each, and the limit for a connect or the
// greeting.
inline constexpr int kRtlTcpAttempts = 4;
inline constexpr auto kRtlTcpBackoff = std::chrono::milliseconds(250);
inline constexpr auto kRtlTcpTimeout = std::chrono::seconds(3);

// Samples from an rtl_tcp server. A thread of its own connects, sends the settings, reads the
// stream and reconnects (kRtlTcpAttempts times with a growing wait) when the connection
// breaks; a server that greets with anything but "RTL0" ends the source at once. Gain: the
// fixed gain given, else the tuner's own automatic gain.
//
// Threads: Read, Tune, Error on the tuner's thread; the destructor stops and joins the
// reading thread within about 100 ms (a name lookup in progress excepted).
class TRtlTcpSource final : public IIqSource {
public:
    TRtlTcpSource(std::string address, std::int32_t kHz, std::optional<double> gainDb,
                  std::int32_t ppm);
    ~TRtlTcpSource() override;
    TRtlTcpSource(const TRtlTcpSource&) = delete;
    TRtlTcpSource& operator=(const TRtlTcpSource&) = delete;

    [[nodiscard]] std::int64_t Read(std::span<TIqSample> buffer) override;
    [[nodiscard]] bool Tune(std::int32_t kHz) override;
    [[nodiscard]] std::string Error() const override { return FQueue.Error(); }
    [[nodiscard]] int Connections() const { return FConnections; }

private:
    void Execute(std::stop_token stop);
    // Reads the stream until it breaks or stop; true when it carried samples.
    bool Serve(int fd, std::stop_token stop);
    [[nodiscard]] bool SendSettings(int fd);

    const std::string FAddress;
    const std::optional<double> FGainDb;
    const std::int32_t FPpm;
    std::atomic<std::int32_t> FFrequency; // kHz
    std::atomic<std::uint32_t> FTunes{0}; // raised by Tune, so the reader sends the frequency
    std::atomic<int> FConnections{0};
    TSampleQueue FQueue;
    std::jthread FThread; // last: it uses everything above
};
