// FIB/FIG walk of the FIC parser and the label conversion.
//
// Input byte 0: bit 0 set = keep the FIB CRCs as they are (otherwise every 32-byte FIB gets
// a correct CRC so the FIG walk runs); bits 4-7 = the charset given to the label conversion
// of the whole input.

#include <vector>

#include "FuzzCommon.h"
#include "core/UCrc.h"
#include "dab/UFicParser.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t mode = data[0];
    std::vector<std::uint8_t> fibs(data + 1, data + size);
    if ((mode & 1) == 0) {
        for (std::size_t pos = 0; pos + kFibSize <= fibs.size(); pos += kFibSize) {
            const auto crc = kCrc16Ccitt.Compute(std::span(fibs).subspan(pos, kFibSize - 2));
            fibs[pos + 30] = static_cast<std::uint8_t>(crc >> 8);
            fibs[pos + 31] = static_cast<std::uint8_t>(crc);
        }
    }
    TFicParser parser;
    parser.AddFibs(fibs);
    // A FIB cut short must be refused as a whole.
    parser.AddPacket(std::span(fibs).first(std::min<std::size_t>(fibs.size(), kFibSize - 1)));
    for (std::int32_t i = -1; i <= 64; ++i) {
        const auto channel = parser.GetChannel(i);
        (void)channel.Name();
    }
    (void)parser.Ensemble();
    (void)DabLabelToText(fibs, static_cast<std::uint8_t>(mode >> 4));
    return 0;
}
