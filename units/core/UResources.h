#pragma once

#include <cstdint>
#include <span>
#include <string_view>

// Raw data linked into the program: "Radio" (the built-in station database), "background"
// (the fallback background picture, PNG) and "Cities" (the map's city table, tab-separated
// UTF-8). An unknown name gives an empty span.
// Defined by the tunelark_resources library, which the program and the tools link.
std::span<const std::uint8_t> GetResource(std::string_view name);
