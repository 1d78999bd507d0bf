#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Splits a fuzz input into units, each prefixed by a 16-bit big-endian length; a last unit
// longer than what is left is cut to the rest.
inline std::vector<std::span<const std::uint8_t>> SplitUnits(std::span<const std::uint8_t> data) {
    std::vector<std::span<const std::uint8_t>> units;
    while (data.size() >= 2) {
        const std::size_t length = std::min<std::size_t>((data[0] << 8) | data[1], data.size() - 2);
        units.push_back(data.subspan(2, length));
        data = data.subspan(2 + length);
    }
    return units;
}

// Keeps the compiler from dropping reads whose only purpose is to let ASan see them.
inline void Touch(std::span<const std::uint8_t> bytes) {
    volatile std::uint8_t sink = 0;
    for (const auto b : bytes) {
        sink = static_cast<std::uint8_t>(sink + b);
    }
    (void)sink;
}
