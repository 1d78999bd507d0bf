#include "directory/UStreamWriter.h"

#include <cmath>

namespace {

constexpr double kMicroDegrees = 1e6;

} // namespace

void TStreamWriter::Int32(std::int32_t value) {
    const auto raw = static_cast<std::uint32_t>(value);
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(raw & 0xFF),
                                   static_cast<std::uint8_t>((raw >> 8) & 0xFF),
                                   static_cast<std::uint8_t>((raw >> 16) & 0xFF),
                                   static_cast<std::uint8_t>((raw >> 24) & 0xFF)};
    FBytes.insert(FBytes.end(), bytes, bytes + sizeof(bytes));
}

void TStreamWriter::Text(std::string_view text) {
    Int32(static_cast<std::int32_t>(text.size()));
    const std::size_t start = FBytes.size();
    FBytes.resize(start + text.size());
    std::uint8_t* out = FBytes.data() + start;
    for (std::size_t i = 0; i < text.size(); ++i) {
        out[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(text[i]) ^ kStreamTextMask);
    }
}

std::size_t StationDetailsBytes(const TStationDetails& details) {
    return kMinStationDetailsBytes + details.Uuid.size() + details.Codec.size();
}

void WriteStationDetails(TStreamWriter& writer, std::span<const TStationDetails* const> table,
                         std::span<const std::pair<std::int32_t, std::int32_t>> references) {
    writer.Raw(kStationDetailsMagic);
    writer.Int32(static_cast<std::int32_t>(table.size()));
    for (const TStationDetails* details : table) {
        writer.Text(details->Uuid);
        writer.Text(details->Codec);
        writer.Int32(details->Bitrate);
        writer.Int32(static_cast<std::int32_t>(std::lround(details->Latitude * kMicroDegrees)));
        writer.Int32(static_cast<std::int32_t>(std::lround(details->Longitude * kMicroDegrees)));
        writer.Int32(details->HasPosition ? 1 : 0);
    }
    writer.Int32(static_cast<std::int32_t>(references.size()));
    for (const auto& [station, index] : references) {
        writer.Int32(station);
        writer.Int32(index);
    }
}
