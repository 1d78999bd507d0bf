#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/platform/UEngineInternal.h"

// Output devices of the engine. A device pulls stereo float frames at its rate from the mixer
// on its own thread (see TMixProc for what the mixer may do there).

// "No sound": a thread that consumes audio in real time in 20 ms blocks.
[[nodiscard]] std::unique_ptr<IEngineOutput> OpenNullOutput(std::uint32_t rate, TMixProc mix,
                                                            TCaptureSink sink);
// An SDL2 playback device; name empty = the system default. Nothing when it cannot open.
[[nodiscard]] std::unique_ptr<IEngineOutput> OpenSdlOutput(const std::string& name,
                                                           std::uint32_t rate, TMixProc mix);
// Names of the SDL2 playback devices (UTF-8), empty when SDL has no audio driver. Any thread.
[[nodiscard]] std::vector<std::string> SdlOutputNames();
