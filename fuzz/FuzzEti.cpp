// ETI-NI frame parser and stream sync.
//
// Input byte 0: bit 0 set = repair FSYNC and both CRCs of the frame after the header fields
// were taken from the input, so the fuzzer reaches the stream characterisation and the
// sub-channel cut; bits 1-7 (any set) = also feed the rest as a byte stream, in chunks of
// (byte0 >> 1) * 37 + 1 bytes, to the stream sync.

#include <algorithm>
#include <cstring>

#include "FuzzCommon.h"
#include "core/UCrc.h"
#include "dab/UFicParser.h"
#include "rtkdab/UEtiParser.h"

namespace {

void PutCrc(std::vector<std::uint8_t>& frame, std::size_t from, std::size_t to) {
    const auto crc = kCrc16Ccitt.Compute(std::span(frame).subspan(from, to - from));
    frame[to] = static_cast<std::uint8_t>(crc >> 8);
    frame[to + 1] = static_cast<std::uint8_t>(crc);
}

void Repair(std::vector<std::uint8_t>& frame) {
    frame[0] = 0xFF;
    frame[1] = 0x07;
    frame[2] = 0x3A;
    frame[3] = 0xB6;
    const std::size_t nst = frame[5] & 0x7F;
    const std::size_t fl = static_cast<std::size_t>(((frame[6] & 7) << 8) | frame[7]);
    const std::size_t eoh = 8 + 4 * nst;
    if (eoh + 4 > frame.size()) {
        return;
    }
    PutCrc(frame, 4, eoh + 2);
    if (fl < nst + 1) {
        return;
    }
    const std::size_t mst = eoh + 4;
    const std::size_t mstSize = (fl - nst - 1) * 4;
    if (mst + mstSize + 2 <= frame.size()) {
        PutCrc(frame, mst, mst + mstSize);
    }
}

void Use(const TEtiFrame& frame) {
    Touch(frame.Fic);
    for (const auto& sub : frame.SubChannels) {
        Touch(sub.Data);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::uint8_t mode = data[0];
    const std::span<const std::uint8_t> input(data + 1, size - 1);

    std::vector<std::uint8_t> frame(kEtiFrameSize, 0x55);
    std::copy_n(input.begin(), std::min(input.size(), frame.size()), frame.begin());
    if (mode & 1) {
        Repair(frame);
    }
    if (const auto eti = ParseEtiFrame(frame)) {
        Use(*eti);
    }
    // The parser must refuse a cut frame without reading past its end.
    std::vector<std::uint8_t> cut(input.begin(),
                                  input.begin() + std::min(input.size(), kEtiFrameSize - 1));
    if (const auto eti = ParseEtiFrame(cut)) {
        Use(*eti);
    }

    if ((mode >> 1) != 0) {
        const std::size_t chunk = (mode >> 1) * 37u + 1;
        TEtiStreamSync sync;
        for (std::size_t pos = 0; pos < input.size(); pos += chunk) {
            sync.Push(input.subspan(pos, std::min(chunk, input.size() - pos)));
            while (const auto eti = sync.Next()) {
                Use(*eti);
            }
        }
    }
    return 0;
}
