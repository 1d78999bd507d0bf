#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// One channel block of a band plan.
struct TFreqs {
    std::int32_t Freq; // centre frequency, kHz
    std::int32_t BW;   // bandwidth code handed to the tuner library
    std::string_view Block;
};

struct TBandPlan {
    std::string_view Name;     // "Europe TDAB", ...
    std::string_view MenuName; // "mnuEuropeTDAB", ...
    std::span<const TFreqs> Blocks;
};

// The six plans in menu order.
[[nodiscard]] std::span<const TBandPlan> BandPlans();
// By its name, case-insensitive; nullopt when unknown.
[[nodiscard]] std::optional<TBandPlan> FindBandPlan(std::string_view name);

// Block names in the European sense (5A..13F, LA..LW, 2A..4D, and 10N/11N/12N):
// "5c" and "5C" are the same block. nullopt when the name is not a block.
[[nodiscard]] std::optional<std::int32_t> BlockFrequency(std::string_view block);
// The European block name of a frequency in kHz; empty when none matches.
[[nodiscard]] std::string FrequencyBlock(std::int32_t kHz);
