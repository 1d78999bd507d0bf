#include "rtkdab/URtlSdrSource.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <rtl-sdr.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

// Eight transfers of 8 ms each in flight: few enough that samples of the old frequency are
// soon gone after a retune (a scan decides "no signal" within about 150 ms), enough that a busy
// machine loses none (the callback only copies).
constexpr std::uint32_t kTransfers = 8;
constexpr std::uint32_t kTransferBytes = 32 * 1024;
constexpr std::size_t kRetuneSkip = kTransfers * kTransferBytes / 2 + kDabSampleRate / 100;

// The index of the stick device names; nullopt when it is not plugged in.
std::optional<std::uint32_t> FindStick(std::string_view device) {
    const std::uint32_t count = rtlsdr_get_device_count();
    if (count == 0) {
        return std::nullopt;
    }
    if (device.empty()) {
        return 0u;
    }
    const std::string name(device);
    if (const int bySerial = rtlsdr_get_index_by_serial(name.c_str()); bySerial >= 0) {
        return static_cast<std::uint32_t>(bySerial);
    }
    if (name.size() <= 3 &&
        std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isdigit(c); })) {
        const auto index = static_cast<std::uint32_t>(std::stoul(name));
        if (index < count) {
            return index;
        }
    }
    return std::nullopt;
}

int Nearest(const std::vector<int>& gains, double dB) {
    const int tenths = static_cast<int>(std::lround(dB * 10.0));
    return *std::min_element(gains.begin(), gains.end(), [&](int a, int b) {
        return std::abs(a - tenths) < std::abs(b - tenths);
    });
}

} // namespace

bool RtlSdrPresent(std::string_view device) {
    return FindStick(device).has_value();
}

TRtlSdrSource::TRtlSdrSource(std::string_view device, std::int32_t kHz,
                             std::optional<double> gainDb, std::int32_t ppm) {
    const auto index = FindStick(device);
    if (!index) {
        FOpenError = device.empty() ? std::string("no stick is plugged in")
                                    : "the stick " + std::string(device) + " is not plugged in";
        return;
    }
    if (rtlsdr_open(&FDevice, *index) != 0 || FDevice == nullptr) {
        FDevice = nullptr;
        FOpenError = "the stick cannot be opened (in use, or no access to its USB device)";
        return;
    }
    (void)rtlsdr_set_sample_rate(FDevice, kDabSampleRate);
    if (ppm != 0) {
        (void)rtlsdr_set_freq_correction(FDevice, ppm);
    }
    (void)rtlsdr_set_center_freq(FDevice, static_cast<std::uint32_t>(kHz) * 1000u);
    (void)rtlsdr_set_agc_mode(FDevice, 0);
    std::vector<int> gains;
    if (const int count = rtlsdr_get_tuner_gains(FDevice, nullptr); count > 0) {
        gains.resize(static_cast<std::size_t>(count));
        gains.resize(
            static_cast<std::size_t>(std::max(0, rtlsdr_get_tuner_gains(FDevice, gains.data()))));
    }
    if (gains.empty()) {
        (void)rtlsdr_set_tuner_gain_mode(FDevice, 0); // the tuner's own
    } else {
        (void)rtlsdr_set_tuner_gain_mode(FDevice, 1);
        if (gainDb) {
            (void)rtlsdr_set_tuner_gain(FDevice, Nearest(gains, *gainDb));
        } else {
            FAgc.emplace(gains);
            (void)rtlsdr_set_tuner_gain(FDevice, FAgc->Gain());
        }
    }
    (void)rtlsdr_reset_buffer(FDevice);
    FReader = std::jthread([this] {
        const int result =
            rtlsdr_read_async(FDevice, &TRtlSdrSource::OnSamples, this, kTransfers, kTransferBytes);
        FReaderDone = true;
        try {
            FQueue.Finish(FStopping ? std::string()
                                    : "the stick stopped delivering (unplugged?), code " +
                                          std::to_string(result));
        } catch (...) {
            FQueue.Finish({});
        }
    });
}

TRtlSdrSource::~TRtlSdrSource() {
    if (FDevice == nullptr) {
        return;
    }
    FStopping = true;
    // A cancel before the reading started would be lost: repeat it until the reader is done.
    while (FReader.joinable() && !FReaderDone) {
        (void)rtlsdr_cancel_async(FDevice);
        std::this_thread::sleep_for(10ms);
    }
    if (FReader.joinable()) {
        FReader.join();
    }
    rtlsdr_close(FDevice);
}

void TRtlSdrSource::OnSamples(unsigned char* buffer, std::uint32_t length, void* context) {
    auto& self = *static_cast<TRtlSdrSource*>(context);
    if (self.FStopping) {
        (void)rtlsdr_cancel_async(self.FDevice);
        return;
    }
    const std::span<const std::uint8_t> bytes(buffer, length);
    try {
        {
            std::lock_guard lock(self.FGainLock);
            if (self.FAgc) {
                if (const auto gain = self.FAgc->Measure(bytes)) {
                    self.FWantedGain = *gain;
                }
            }
        }
        self.FQueue.Push(bytes);
    } catch (...) {
        // never into librtlsdr: the samples are lost, as in an overrun
    }
}

std::int64_t TRtlSdrSource::Read(std::span<TIqSample> buffer) {
    if (FDevice == nullptr) {
        return -1;
    }
    // The gain is set here rather than in the USB callback, which must not wait on the bus.
    if (const int gain = FWantedGain.exchange(-1); gain >= 0) {
        (void)rtlsdr_set_tuner_gain(FDevice, gain);
    }
    return FQueue.Pop(buffer, 50ms);
}

bool TRtlSdrSource::Tune(std::int32_t kHz) {
    if (FDevice == nullptr || FReaderDone) {
        return false;
    }
    if (rtlsdr_set_center_freq(FDevice, static_cast<std::uint32_t>(kHz) * 1000u) != 0) {
        return false;
    }
    FQueue.Clear(kRetuneSkip);
    std::lock_guard lock(FGainLock);
    if (FAgc) {
        FAgc->Restart();
    }
    return true;
}

std::string TRtlSdrSource::Error() const {
    return FDevice == nullptr ? FOpenError : FQueue.Error();
}
