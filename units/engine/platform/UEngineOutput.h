#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/platform/UEngineInternal.h"

// Output devices of the engine. A device pulls stereo float frames at its rate from the mixer
// on its own thread (see TMixProc for what the mixer may do there).

// Block sizes of the outputs: the output thread sleeps a whole block between mixes, so it
// wakes some fifty times a second; an effect or volume change is heard with the next block,
// well within 50 ms.
inline constexpr std::uint32_t kNullBlockMs = 20;
inline constexpr int kSdlBufferFrames = 1024;

// "No sound": a thread that consumes audio in real time in kNullBlockMs blocks.
[[nodiscard]] std::unique_ptr<IEngineOutput> OpenNullOutput(std::uint32_t rate, TMixProc mix,
                                                            TCaptureSink sink);
// An SDL2 playback device; name empty = the system default. Nothing when it cannot open.
[[nodiscard]] std::unique_ptr<IEngineOutput> OpenSdlOutput(const std::string& name,
                                                           std::uint32_t rate, TMixProc mix);
// Names of the SDL2 playback devices (UTF-8), empty when SDL has no audio driver. Any thread.
[[nodiscard]] std::vector<std::string> SdlOutputNames();

// The "No sound" device: its own thread calls the mixer every kNullBlockMs of real time, then hands
// the block to the capture sink. After a suspension it carries on from now rather than
// catching up.
class TNullOutput final : public IEngineOutput {
public:
    TNullOutput(std::uint32_t rate, TMixProc mix, TCaptureSink sink);
    // Stops and joins the output thread.
    ~TNullOutput() override;
    TNullOutput(const TNullOutput&) = delete;
    TNullOutput& operator=(const TNullOutput&) = delete;
    [[nodiscard]] std::uint32_t Rate() const override { return FRate; }

private:
    void Run(std::stop_token stop);

    std::uint32_t FRate;
    TMixProc FMix;
    TCaptureSink FSink;
    std::jthread FThread; // last: starts after the fields it uses
};

// An SDL2 playback device, stereo float at the engine's rate, kSdlBufferFrames-frame buffers. SDL
// runs the mixer on its audio thread (see Callback).
class TSdlOutput final : public IEngineOutput {
public:
    TSdlOutput(std::uint32_t rate, TMixProc mix);
    // Closing the device stops SDL's audio thread before the mixer goes.
    ~TSdlOutput() override;
    TSdlOutput(const TSdlOutput&) = delete;
    TSdlOutput& operator=(const TSdlOutput&) = delete;
    [[nodiscard]] std::uint32_t Rate() const override { return FRate; }

    // Opens and starts the device; false when SDL cannot open it.
    [[nodiscard]] bool Open(const std::string& name);

private:
    // SDL's audio callback. Called by SDL on its audio thread, only between Open and the
    // destructor's close, with `stream` holding `len` bytes of stereo float frames. It must
    // fill all of them at once: it zeroes the block (silence when nothing plays or a channel
    // runs dry) and lets the mixer add to it. It must not wait on the network or the decoder,
    // must not take the engine's lock, and must not call SDL audio functions.
    static void Callback(void* user, std::uint8_t* stream, int len);

    std::uint32_t FRate;
    TMixProc FMix;
    std::uint32_t FDevice = 0; // SDL_AudioDeviceID; 0 = not open
};
