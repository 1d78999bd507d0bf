#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

#include "engine/platform/UEngineInternal.h"

// ADTS-framed AAC whose access units hold 960 samples (DAB+): AAC-LC, HE-AAC (SBR) and
// HE-AAC v2 (PS), decoded by libfaad2. ADTS cannot signal the 960-sample frame length or SBR,
// so the AudioSpecificConfig is built here: a 16 or 24 kHz core means SBR (the only DAB+
// combinations), and a mono core element in a two-channel frame means parametric stereo.
[[nodiscard]] std::unique_ptr<IEngineDecoder> OpenFaadDecoder(TByteReader reader,
                                                              std::uint32_t outRate);

// The AudioSpecificConfig for one ADTS frame (header and raw data block). Nothing when the
// bytes are not an ADTS frame.
[[nodiscard]] std::optional<std::uint32_t> BuildDab960Config(std::span<const std::uint8_t> frame,
                                                             std::span<std::uint8_t, 4> asc);

// Whether the bytes start with (or soon contain) an ADTS sync rather than MPEG audio.
[[nodiscard]] bool StartsWithAdts(std::span<const std::uint8_t> head);
