#pragma once

#include <cstdint>
#include <string>
#include <vector>

class IAudioEngine;

// The player's audio engine set-up: initialising the engine with the player's network and buffer
// options, and choosing the output device. Holds no widgets; the window builds its Devices menu
// from DeviceNames and reports a click through SelectDevice. UI thread.
class TAudioSetup {
public:
    static constexpr std::uint32_t kSampleRate = 44100;
    // Device numbers: 0... the engine's devices; kAutomaticDevice lets the engine choose.
    static constexpr std::int32_t kAutomaticDevice = -1;

    // engine may be null (no audio): nothing initialises then.
    explicit TAudioSetup(IAudioEngine* engine) : FEngine(engine) {}

    // Initialises the engine on device and sets the player's engine options. False without an
    // engine or when the engine cannot start.
    [[nodiscard]] bool InitAudio(std::int32_t device);
    // The output devices' names, in the engine's numbering.
    [[nodiscard]] std::vector<std::string> DeviceNames() const;

    struct TDeviceChange {
        // The device in use afterwards: the one asked for, or kAutomaticDevice when the switch
        // failed.
        std::int32_t Device = kAutomaticDevice;
        // The output changed: the stream must be reopened on it.
        bool Reload = false;
    };
    // Moves the output to device, re-initialising the engine there when a plain switch fails.
    [[nodiscard]] TDeviceChange SelectDevice(std::int32_t device);

private:
    IAudioEngine* FEngine;
};
