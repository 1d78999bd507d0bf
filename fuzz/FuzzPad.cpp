// PAD processor: F-PAD/X-PAD extraction, DLS and DL Plus, data-group reassembly.
//
// Input byte 0: bit 0 = the units are DAB+ access units (else Layer II frames). The rest is a
// sequence of units, each with a 16-bit big-endian length before it.

#include <memory>

#include "FuzzCommon.h"
#include "dab/UPadProcessor.h"

namespace {

class TTouchingDecoder final : public ICustomDecoder {
public:
    void Reset(TPADProcessor&) override {}
    void Release() override {}
    void DataGroup(std::uint8_t, std::span<const std::uint8_t> group) override { Touch(group); }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const bool dabPlus = (data[0] & 1) != 0;
    TPADProcessor pad;
    pad.SetMOTDecoder(std::make_shared<TTouchingDecoder>());
    pad.SetJournalineDecoder(std::make_shared<TTouchingDecoder>());
    for (const auto unit : SplitUnits({data + 1, size - 1})) {
        pad.Parse(dabPlus, unit);
        (void)pad.Description();
    }
    const auto dlPlus = pad.DlPlus();
    for (std::uint8_t type = 0; type < 64; ++type) {
        if (dlPlus.Tags[type].Present) {
            (void)pad.DlPlusText(type);
        }
    }
    return 0;
}
