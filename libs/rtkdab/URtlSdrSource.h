#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "rtkdab/UIqSources.h"

struct rtlsdr_dev;

// The stick that device names ("": the first; else its serial number or its index) is plugged
// in now. Any thread; asks the USB bus each time.
[[nodiscard]] bool RtlSdrPresent(std::string_view device);

// Samples from a stick through librtlsdr at 2.048 Msps. The device is read asynchronously on
// a thread of its own into a TSampleQueue; with no fixed gain, TGainControl steps through the
// tuner's gains. Unplugging the stick ends the source (Read returns -1, Error says so).
//
// Threads: Read, Tune, Error on the tuner's thread; the USB callbacks on the reading thread.
// The destructor cancels the reading and closes the device.
class TRtlSdrSource final : public IIqSource {
public:
    TRtlSdrSource(std::string_view device, std::int32_t kHz, std::optional<double> gainDb,
                  std::int32_t ppm);
    ~TRtlSdrSource() override;
    TRtlSdrSource(const TRtlSdrSource&) = delete;
    TRtlSdrSource& operator=(const TRtlSdrSource&) = delete;

    [[nodiscard]] bool IsOpen() const { return FDevice != nullptr; }
    [[nodiscard]] std::int64_t Read(std::span<TIqSample> buffer) override;
    [[nodiscard]] bool Tune(std::int32_t kHz) override;
    [[nodiscard]] std::string Error() const override;

private:
    static void OnSamples(unsigned char* buffer, std::uint32_t length, void* context);

    rtlsdr_dev* FDevice = nullptr;
    std::string FOpenError;
    TSampleQueue FQueue;
    std::mutex FGainLock; // FAgc: measured on the reading thread, restarted on the tuner's
    std::optional<TGainControl> FAgc;
    std::atomic<int> FWantedGain{-1}; // tenths of dB the AGC asks for; -1: no change
    std::atomic<bool> FStopping{false};
    std::atomic<bool> FReaderDone{false};
    std::jthread FReader;
};
