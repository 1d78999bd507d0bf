// The exported entry points of the tuner library. Everything else in the library is hidden
// by the version script.

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "dab/URtkDabApi.h"
#include "rtkdab/UTunerDevice.h"

namespace {

std::mutex GLock;
// Destroyed when the library is unloaded, which also stops the device thread.
std::unique_ptr<TTunerDevice> GDevice;
TRTDAB_NOTIFY_FIC_DATA_FUNCTION GFicCallback = nullptr;
TRTDAB_NOTIFY_MSC_DATA_FUNCTION GMscCallback = nullptr;

template <typename F> std::int32_t WithDevice(F&& f) {
    std::lock_guard lock(GLock);
    if (!GDevice) {
        return 0;
    }
    return f(*GDevice);
}

// The signal getters: *out is 0 unless a device answers with its value.
template <typename F> std::int32_t ReadSignal(std::int32_t* out, F&& value) {
    if (out == nullptr) {
        return 0;
    }
    *out = 0;
    return WithDevice([&](TTunerDevice& d) {
        *out = value(d);
        return 1;
    });
}

} // namespace

#define RTDAB_EXPORT extern "C" __attribute__((visibility("default")))

RTDAB_EXPORT std::int32_t RTDAB_OpenDevice() {
    try {
        std::lock_guard lock(GLock);
        if (GDevice) {
            return 1;
        }
        // Without a settings file a stick owner needs none: every block from the first stick.
        auto settings = LoadTunerSettings(TunerSettingsFile());
        if (!settings) {
            settings = StickSettings();
        }
        // A stick that is not plugged in is no device; asked again, it may be.
        if (settings->Sources.empty() || !HasUsableSource(*settings)) {
            return 0;
        }
        GDevice = std::make_unique<TTunerDevice>(std::move(*settings));
        GDevice->SetFicCallback(GFicCallback);
        GDevice->SetMscCallback(GMscCallback);
        return 1;
    } catch (...) {
        return 0;
    }
}

RTDAB_EXPORT std::int32_t RTDAB_CloseDevice() {
    std::unique_ptr<TTunerDevice> device;
    {
        std::lock_guard lock(GLock);
        device = std::move(GDevice);
    }
    return 1; // the device stops its thread as it goes
}

RTDAB_EXPORT std::int32_t RTDAB_Start() {
    return WithDevice([](TTunerDevice& d) {
        d.Start();
        return 1;
    });
}

RTDAB_EXPORT std::int32_t RTDAB_Stop() {
    return WithDevice([](TTunerDevice& d) {
        d.Stop();
        return 1;
    });
}

RTDAB_EXPORT std::int32_t RTDAB_SetFICCallBack(TRTDAB_NOTIFY_FIC_DATA_FUNCTION pfnFICCallback) {
    std::lock_guard lock(GLock);
    GFicCallback = pfnFICCallback;
    if (GDevice) {
        GDevice->SetFicCallback(pfnFICCallback);
    }
    return 1;
}

RTDAB_EXPORT std::int32_t RTDAB_SetMSCCallBack(TRTDAB_NOTIFY_MSC_DATA_FUNCTION pfnMSCCallback) {
    std::lock_guard lock(GLock);
    GMscCallback = pfnMSCCallback;
    if (GDevice) {
        GDevice->SetMscCallback(pfnMSCCallback);
    }
    return 1;
}

RTDAB_EXPORT std::int32_t RTDAB_SetPacketCallBack(TRTDAB_NOTIFY_PKT_DATA_FUNCTION) {
    return 0;
}

RTDAB_EXPORT std::int32_t RTDAB_SetStreamDataCallBack(TRTDAB_NOTIFY_STREAM_DATA_FUNCTION) {
    return 0;
}

RTDAB_EXPORT std::int32_t RTDAB_SetFreqAndBW(std::int32_t nFrequency, std::int32_t nBandwidth) {
    return WithDevice([&](TTunerDevice& d) {
        d.Tune(nFrequency, nBandwidth);
        return 1;
    });
}

RTDAB_EXPORT std::int32_t RTDAB_GetFreqAndBW(std::int32_t* nFrequency, std::int32_t* nBandwidth) {
    return WithDevice([&](TTunerDevice& d) {
        if (nFrequency != nullptr) {
            *nFrequency = d.Frequency();
        }
        if (nBandwidth != nullptr) {
            *nBandwidth = d.Bandwidth();
        }
        return 1;
    });
}

RTDAB_EXPORT std::int32_t RTDAB_GetSignalPresent(std::int32_t* pnPresent) {
    return ReadSignal(pnPresent, [](TTunerDevice& d) { return d.SignalPresent() ? 1 : 0; });
}

// 1: locked; 0: not (yet); kRtDabLockNoSignal: the frequency is known to carry no signal, so a
// scan need not wait for one; kRtDabLockSourceEnded: its source has ended until the next tune.
RTDAB_EXPORT std::int32_t RTDAB_GetSignalLock(std::int32_t* pnLock) {
    return ReadSignal(pnLock, [](TTunerDevice& d) {
        if (d.SourceEnded()) {
            return kRtDabLockSourceEnded;
        }
        if (d.SignalLock()) {
            return 1;
        }
        return d.NoSignal() ? kRtDabLockNoSignal : 0;
    });
}

RTDAB_EXPORT std::int32_t RTDAB_GetSourceError(char* pBuffer, std::int32_t nSize) {
    if (pBuffer == nullptr || nSize <= 0) {
        return 0;
    }
    pBuffer[0] = 0;
    try {
        return WithDevice([&](TTunerDevice& d) {
            const auto reason = d.SourceEnded();
            if (!reason) {
                return 0;
            }
            const auto n = std::min(reason->size(), static_cast<std::size_t>(nSize - 1));
            std::copy_n(reason->data(), n, pBuffer);
            pBuffer[n] = 0;
            return 1;
        });
    } catch (...) {
        return 0;
    }
}

RTDAB_EXPORT std::int32_t RTDAB_GetSignalQuality(std::int32_t* pnQuality) {
    return ReadSignal(pnQuality, [](TTunerDevice& d) { return d.SignalQuality(); });
}

RTDAB_EXPORT std::int32_t RTDAB_GetSignalNoiseRatio(std::int32_t* pnTenthsDb) {
    if (pnTenthsDb == nullptr) {
        return 0;
    }
    *pnTenthsDb = 0;
    try {
        return WithDevice([&](TTunerDevice& d) {
            const TTunerStatistics statistics = d.Statistics();
            if (!statistics.Demodulating) {
                return 0;
            }
            *pnTenthsDb = static_cast<std::int32_t>(std::lround(statistics.SnrDb * 10.f));
            return 1;
        });
    } catch (...) {
        return 0;
    }
}

RTDAB_EXPORT std::int32_t RTDAB_GetSignalStrength(std::int32_t* pnStrength) {
    return RTDAB_GetSignalQuality(pnStrength);
}

RTDAB_EXPORT std::int32_t RTDAB_GetTunerRange(std::uint32_t* nRange) {
    if (nRange != nullptr) {
        *nRange = 0;
    }
    return 0;
}

RTDAB_EXPORT std::int32_t RTDAB_AddServiceCom(std::uint8_t mode, std::uint8_t subChld,
                                              std::uint16_t, std::uint8_t, std::uint8_t,
                                              std::uint8_t, std::uint16_t, std::uint16_t,
                                              std::uint8_t) {
    return WithDevice([&](TTunerDevice& d) {
        d.AddSubChannel(subChld, mode == kRtDabModeDabPlus);
        return 1;
    });
}

RTDAB_EXPORT std::int32_t RTDAB_DelServiceCom(std::uint8_t, std::uint8_t SubChld, std::uint16_t) {
    return WithDevice([&](TTunerDevice& d) {
        d.DelSubChannel(SubChld);
        return 1;
    });
}

RTDAB_EXPORT std::int32_t RTDAB_ChangeSCOrg(std::uint8_t, std::uint8_t, std::uint8_t, std::uint8_t,
                                            std::uint8_t, std::uint8_t, std::uint16_t,
                                            std::uint16_t, std::uint8_t, std::int32_t,
                                            std::int32_t) {
    return 0;
}
