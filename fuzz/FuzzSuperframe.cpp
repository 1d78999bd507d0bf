// DAB+ super-frame unpacking (header, AU table, ADTS output), the RS/firecode super-frame
// assembler and the Layer II frame assembler of the tuner library.
//
// Input byte 0, bits 6-7: 0 = unpack the rest as one super frame; 1 = the same after putting
// a correct firecode into bytes 0-1 (so the AU table is reached); 2 = push the rest in
// sub-channel frames of 24 * s bytes (s = (byte0 & 0x1F) + 1) through the super-frame
// assembler and unpack what it delivers; 3 = push the rest through the Layer II assembler in
// chunks of (byte0 & 0x3F) * 7 + 1 bytes.

#include <vector>

#include "FuzzCommon.h"
#include "core/UCrc.h"
#include "dab/USuperframe.h"
#include "rtkdab/USubChannel.h"

namespace {

void Unpack(std::span<const std::uint8_t> superframe) {
    std::vector<std::uint8_t> adts;
    (void)UnpackSuperframe(
        superframe, adts,
        [](std::span<const std::uint8_t> au, std::uint8_t, std::uint8_t) { Touch(au); });
}

void PutFirecode(std::vector<std::uint8_t>& data) {
    if (data.size() < 11) {
        return;
    }
    const auto crc = kDabPlusFirecode.Compute(std::span(data).subspan(2, 9));
    data[0] = static_cast<std::uint8_t>(crc >> 8);
    data[1] = static_cast<std::uint8_t>(crc);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t mode = data[0];
    const std::span<const std::uint8_t> input(data + 1, size - 1);
    switch (mode >> 6) {
    case 0:
        Unpack(input);
        break;
    case 1: {
        std::vector<std::uint8_t> copy(input.begin(), input.end());
        PutFirecode(copy);
        Unpack(copy);
        break;
    }
    case 2: {
        const std::size_t bytesPerFrame = 24u * ((mode & 0x1F) + 1u);
        TSuperframeAssembler assembler(bytesPerFrame);
        for (std::size_t pos = 0; pos < input.size(); pos += bytesPerFrame) {
            assembler.Push(input.subspan(pos, std::min(bytesPerFrame, input.size() - pos)),
                           [](std::span<const std::uint8_t> superframe) { Unpack(superframe); });
        }
        break;
    }
    default: {
        const std::size_t chunk = (mode & 0x3F) * 7u + 1;
        TLayer2Assembler assembler;
        for (std::size_t pos = 0; pos < input.size(); pos += chunk) {
            assembler.Push(input.subspan(pos, std::min(chunk, input.size() - pos)), Touch);
        }
        break;
    }
    }
    return 0;
}
