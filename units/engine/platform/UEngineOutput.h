#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

// Output devices of the engine. A device pulls stereo float frames at its rate from the mixer
// on its own thread; the mixer must fill the whole span without blocking.

using TMixProc = std::function<void(std::span<float> stereo)>;
// Receives a copy of everything the "No sound" device plays (tests check pitch and level).
using TCaptureSink = std::function<void(std::span<const float> stereo, std::uint32_t rate)>;

class IEngineOutput {
public:
    virtual ~IEngineOutput() = default;
    [[nodiscard]] virtual std::uint32_t Rate() const = 0;
};

// "No sound": a thread that consumes audio in real time in 20 ms blocks.
[[nodiscard]] std::unique_ptr<IEngineOutput> OpenNullOutput(std::uint32_t rate, TMixProc mix,
                                                            TCaptureSink sink);
// An SDL2 playback device; name empty = the system default. Nothing when it cannot open.
[[nodiscard]] std::unique_ptr<IEngineOutput> OpenSdlOutput(const std::string& name,
                                                           std::uint32_t rate, TMixProc mix);
// Names of the SDL2 playback devices (UTF-8), empty when SDL has no audio driver.
[[nodiscard]] std::vector<std::string> SdlOutputNames();
