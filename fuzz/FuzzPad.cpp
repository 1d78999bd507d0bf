// PAD processor: F-PAD/X-PAD extraction, DLS and DL Plus, data-group reassembly.
//
// Input byte 0: bit 0 = the units are DAB+ access units (else Layer II frames); bit 1 = the
// rest is not units but data groups, which the target wraps into access units itself with a
// correct CRC, so the DLS, DL Plus and data-group code behind the CRC check gets fuzzed.
// Units: each with a 16-bit big-endian length before it. Groups: a kind byte (bit 0: DLS,
// else an MOT data group; bit 1: split into 4-byte instead of 16-byte sub-fields), a length
// byte, the group without its CRC.

#include <algorithm>
#include <array>
#include <memory>

#include "FuzzCommon.h"
#include "core/UCrc.h"
#include "dab/UFicParser.h"
#include "dab/UPadProcessor.h"

namespace {

class TTouchingDecoder final : public ICustomDecoder {
public:
    void Reset(TPADProcessor&) override {}
    void Release() override {}
    void DataGroup(std::uint8_t, std::span<const std::uint8_t> group) override { Touch(group); }
};

// One DAB+ access unit that is only a DSE carrying one variable-size X-PAD sub-field; the
// X-PAD bytes are stored reversed before the F-PAD, as broadcast.
std::vector<std::uint8_t> AccessUnit(std::uint8_t appType, std::span<const std::uint8_t> field) {
    static constexpr std::array<std::uint8_t, 8> kLengths = {4, 6, 8, 12, 16, 24, 32, 48};
    const auto index = static_cast<std::uint8_t>(
        std::find(kLengths.begin(), kLengths.end(), field.size()) - kLengths.begin());
    std::vector<std::uint8_t> xpad = {static_cast<std::uint8_t>((index << 5) | appType), 0};
    xpad.insert(xpad.end(), field.begin(), field.end());
    std::vector<std::uint8_t> au = {0x80, static_cast<std::uint8_t>(xpad.size() + 2)};
    au.insert(au.end(), xpad.rbegin(), xpad.rend());
    au.push_back(0x20); // F-PAD type 0, variable-size X-PAD
    au.push_back(0x02); // contents indicator present
    return au;
}

void SendGroups(TPADProcessor& pad, std::span<const std::uint8_t> data) {
    while (data.size() >= 2) {
        const std::uint8_t kind = data[0];
        const std::size_t length = std::min<std::size_t>(data[1], data.size() - 2);
        std::vector<std::uint8_t> group(data.begin() + 2,
                                        data.begin() + 2 + static_cast<std::ptrdiff_t>(length));
        data = data.subspan(2 + length);
        const auto crc = kCrc16Ccitt.Compute(group);
        group.push_back(static_cast<std::uint8_t>(crc >> 8));
        group.push_back(static_cast<std::uint8_t>(crc));
        const bool dls = (kind & 1) != 0;
        const std::size_t fieldSize = (kind & 2) != 0 ? 4 : 16;
        if (!dls) {
            const std::array<std::uint8_t, 4> indicator = {
                static_cast<std::uint8_t>(group.size() >> 8),
                static_cast<std::uint8_t>(group.size()), 0, 0};
            pad.Parse(true, AccessUnit(1, indicator));
        }
        for (std::size_t pos = 0; pos < group.size(); pos += fieldSize) {
            std::vector<std::uint8_t> field(fieldSize, 0);
            std::copy_n(group.begin() + static_cast<std::ptrdiff_t>(pos),
                        std::min(fieldSize, group.size() - pos), field.begin());
            const std::uint8_t appType = dls ? (pos == 0 ? 2 : 3) : (pos == 0 ? 12 : 13);
            pad.Parse(true, AccessUnit(appType, field));
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool dabPlus = (data[0] & 1) != 0;
    TPADProcessor pad;
    pad.SetMOTDecoder(std::make_shared<TTouchingDecoder>());
    pad.SetJournalineDecoder(std::make_shared<TTouchingDecoder>());
    if ((data[0] & 2) != 0) {
        SendGroups(pad, {data + 1, size - 1});
    } else {
        for (const auto unit : SplitUnits({data + 1, size - 1})) {
            pad.Parse(dabPlus, unit);
            (void)pad.Description();
        }
    }
    const auto dlPlus = pad.DlPlus();
    for (std::uint8_t type = 0; type < 64; ++type) {
        if (dlPlus.Tags[type].Present) {
            (void)pad.DlPlusText(type);
        }
    }
    return 0;
}
