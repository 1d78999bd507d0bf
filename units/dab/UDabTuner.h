#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "dab/UFicParser.h"

// What a DAB tuner delivers. Both run on the tuner's callback thread, one call at a time, and
// must return promptly without calling back into the tuner. The spans are valid for the call
// only.
class IDabTunerListener {
public:
    virtual ~IDabTunerListener() = default;
    // A run of 32-byte FIBs.
    virtual void OnFicData(std::span<const std::uint8_t> fibs) = 0;
    // One unit of an added sub-channel: a Layer II frame (DAB) or an audio super frame
    // without RS parity (DAB+).
    virtual void OnMscData(std::span<const std::uint8_t> data, std::uint8_t subChId) = 0;
};

// The tuner as the DAB session uses it. Implemented over the tuner library (TRealtek, loaded
// at run time); any front-end thread may call it, never the listener from inside a callback.
class IDabTuner {
public:
    virtual ~IDabTuner() = default;
    // Routes the data to listener (nullptr: to nobody). When it returns, no callback is still
    // running in the listener it replaced, so that one may be destroyed.
    virtual void SetListener(IDabTunerListener* listener) = 0;
    // Retunes to kHz; the data of the previous frequency stop.
    virtual void Tune(std::int32_t kHz, std::int32_t bandwidth) = 0;
    [[nodiscard]] virtual bool SignalPresent() = 0;
    [[nodiscard]] virtual bool SignalLocked() = 0;
    // 0..100.
    [[nodiscard]] virtual std::int32_t SignalQuality() = 0;
    // The tuner knows the frequency carries no signal (rather than: none found yet), so a
    // scan need not wait for one. A tuner that cannot tell says false.
    [[nodiscard]] virtual bool NoSignal() { return false; }
    // The source of the tuned frequency has ended (a stick unplugged, a server gone for good,
    // a recording over): nothing comes until the next Tune, which tries it anew. Why ("" when
    // it did not say); nullopt while it runs or when the tuner cannot tell.
    [[nodiscard]] virtual std::optional<std::string> SourceLost() { return std::nullopt; }
    // Signal-to-noise ratio in dB of a tuner that demodulates the signal itself; nullopt when it
    // cannot tell (a recording or command delivering ETI frames).
    [[nodiscard]] virtual std::optional<float> SignalToNoise() { return std::nullopt; }
    // Starts and stops delivering the sub-channel of service (mode from its ASCTy).
    virtual void AddSubChannel(const TDabChannel& service) = 0;
    virtual void RemoveSubChannel(const TDabChannel& service) = 0;
};

// The program's tuner, for the parts that cannot include the platform layer: the program's main
// installs a provider (which may load the tuner library on first call); without one, or when the
// provider gives nullptr, there is no tuner. Install before the window starts; any thread.
using TDabTunerProvider = IDabTuner* (*)();
void InstallDabTunerProvider(TDabTunerProvider provider);
[[nodiscard]] IDabTuner* DabTuner();
