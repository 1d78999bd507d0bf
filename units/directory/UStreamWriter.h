#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "directory/UVirtualTree.h"

// Writes the station stream format (see UVirtualTree.h): little-endian 32-bit integers and
// masked texts, into one growing buffer. The tree's own save and the community directory's
// database builder both write through it, so the format is written in one place.
class TStreamWriter {
public:
    void Reserve(std::size_t bytes) { FBytes.reserve(bytes); }
    void Int32(std::int32_t value);
    void Text(std::string_view text);
    void Raw(std::string_view bytes) { FBytes.insert(FBytes.end(), bytes.begin(), bytes.end()); }
    [[nodiscard]] std::vector<std::uint8_t>& Bytes() { return FBytes; }

private:
    std::vector<std::uint8_t> FBytes;
};

// The optional block after the root record that carries station details.
inline constexpr std::string_view kStationDetailsMagic = "TLD1";
// Smallest detail record: two text lengths and four integers.
inline constexpr std::size_t kMinStationDetailsBytes = 6 * sizeof(std::int32_t);
// Bytes one detail record takes in the block.
[[nodiscard]] std::size_t StationDetailsBytes(const TStationDetails& details);

// Writes the details block: the table of records, then (station number, table index) pairs,
// station numbers counting the station records of the tree in stream order.
void WriteStationDetails(TStreamWriter& writer, std::span<const TStationDetails* const> table,
                         std::span<const std::pair<std::int32_t, std::int32_t>> references);
