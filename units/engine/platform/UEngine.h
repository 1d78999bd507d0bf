#pragma once

#include <memory>

#include "engine/UAudioEngine.h"
#include "engine/platform/UEngineOutput.h"

// The FFmpeg/SDL2 engine with a capture sink: everything the "No sound" device (device 0)
// plays is handed to `sink` on the output thread, as stereo floats at the Init rate.
[[nodiscard]] std::unique_ptr<IAudioEngine> CreateAudioEngine(TCaptureSink sink);
