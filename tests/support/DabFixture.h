#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "rtkdab/UEtiParser.h"
#include "tunelark-dab-modulate/UChannelSimulator.h"
#include "tunelark-dab-modulate/UEtiEncoder.h"

inline std::filesystem::path DabFixture(const std::string& name) {
    return std::filesystem::path(TUNELARK_TEST_FIXTURES) / "dab" / name;
}
inline const std::string kEnsembleA = "ensemble-a-325.eti";
inline const std::string kEnsembleB = "ensemble-b-315.eti";

[[nodiscard]] std::vector<std::uint8_t> ReadFile(const std::filesystem::path& path);

// Calls fn for every good ETI frame of a recording, with its index in the file.
void ForEachEtiFrame(const std::filesystem::path& file,
                     const std::function<void(const TEtiFrame&, std::size_t)>& fn);

// What the tuner library would deliver for one sub-channel of a recording: super frames
// (dabPlus) or Layer II frames, each with the index of the ETI frame that completed it.
struct TDeliveredUnit {
    std::vector<std::uint8_t> Data;
    std::size_t Frame = 0;
};
[[nodiscard]] std::vector<TDeliveredUnit> SubChannelUnits(const std::filesystem::path& file,
                                                          std::uint8_t subChId, bool dabPlus);

// Dominant frequency of a mono signal in Hz, by zero crossings (the fixtures carry pure tones).
[[nodiscard]] double ToneFrequency(std::span<const float> samples, int sampleRate);

// Modulates an ETI recording into a baseband file at 2.048 Msps (format by the name: .u8,
// .s16, .cf32), through channel when given. False when a file cannot be read or written.
// At most maxEtiFrames of the recording are sent.
bool WriteIqRecording(const std::filesystem::path& eti, const std::filesystem::path& out,
                      const std::optional<TChannelOptions>& channel = std::nullopt,
                      std::size_t maxEtiFrames = SIZE_MAX);

// The bits of one transmission frame, each 0 or 1 at random.
[[nodiscard]] THardFrameBits RandomFrameBits(std::mt19937& random);
