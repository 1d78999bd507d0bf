#include "rtkdab/UEtiParser.h"

#include <algorithm>

#include "core/UCrc.h"

namespace {

bool IsFsync(const std::uint8_t* p) {
    return (p[0] == 0x07 && p[1] == 0x3A && p[2] == 0xB6) ||
           (p[0] == 0xF8 && p[1] == 0xC5 && p[2] == 0x49);
}

std::size_t FicSize(std::uint8_t mid) {
    switch (mid) {
    case 1:
        return 96;
    case 2:
        return 32;
    case 3:
        return 128;
    default:
        return 64; // mode IV
    }
}

} // namespace

std::optional<TEtiFrame> ParseEtiFrame(std::span<const std::uint8_t> frame) {
    if (frame.size() < kEtiFrameSize || !IsFsync(frame.data() + 1)) {
        return std::nullopt;
    }
    TEtiFrame eti;
    eti.Fct = frame[4];
    const bool ficf = (frame[5] & 0x80) != 0;
    const std::size_t nst = frame[5] & 0x7F;
    eti.Fp = static_cast<std::uint8_t>(frame[6] >> 5);
    eti.Mid = static_cast<std::uint8_t>((frame[6] >> 3) & 3);
    const std::size_t fl = static_cast<std::size_t>(((frame[6] & 7) << 8) | frame[7]);
    if (nst > 64 || fl < nst + 1) {
        return std::nullopt;
    }
    const std::size_t eoh = 8 + 4 * nst;
    const std::size_t mst = eoh + 4;
    const std::size_t mstSize = (fl - nst - 1) * 4;
    // MST, EOF (4) and TIST (4) must fit the frame.
    if (mst + mstSize + 8 > kEtiFrameSize) {
        return std::nullopt;
    }
    // The header CRC covers FC, STC and MNSC (bytes 4 up to EOH's CRC); the main-stream CRC
    // follows the MST.
    if (!kCrc16Ccitt.Check(frame.subspan(4, eoh))) {
        return std::nullopt;
    }
    eti.MainStreamCrcOk = kCrc16Ccitt.Check(frame.subspan(mst, mstSize + 2));
    const std::size_t ficSize = ficf ? FicSize(eti.Mid) : 0;
    std::size_t offset = mst + ficSize;
    if (ficSize > mstSize) {
        return std::nullopt;
    }
    eti.Fic = frame.subspan(mst, ficSize);
    eti.SubChannels.reserve(nst);
    for (std::size_t i = 0; i < nst; ++i) {
        const auto* stc = frame.data() + 8 + 4 * i;
        TEtiSubChannel sub;
        sub.SubChId = stc[0] >> 2;
        sub.StartAddress = static_cast<std::uint16_t>(((stc[0] & 3) << 8) | stc[1]);
        sub.Tpl = stc[2] >> 2;
        sub.Stl = static_cast<std::uint16_t>(((stc[2] & 3) << 8) | stc[3]);
        const std::size_t size = sub.Stl * 8u;
        if (offset + size > mst + mstSize) {
            return std::nullopt;
        }
        sub.Data = frame.subspan(offset, size);
        offset += size;
        eti.SubChannels.push_back(sub);
    }
    return eti;
}

void TEtiStreamSync::Push(std::span<const std::uint8_t> bytes) {
    if (FStart > 0) {
        FBuffer.erase(FBuffer.begin(), FBuffer.begin() + static_cast<std::ptrdiff_t>(FStart));
        FStart = 0;
    }
    FBuffer.insert(FBuffer.end(), bytes.begin(), bytes.end());
}

std::optional<TEtiFrame> TEtiStreamSync::Next() {
    while (FBuffer.size() - FStart >= kEtiFrameSize) {
        const auto* base = FBuffer.data() + FStart;
        if (IsFsync(base + 1)) {
            FFrame.assign(base, base + kEtiFrameSize);
            if (auto frame = ParseEtiFrame(FFrame)) {
                if (frame->MainStreamCrcOk) {
                    FStart += kEtiFrameSize;
                    return frame;
                }
                // Bad main stream: trusted only when the next frame's sync sits right after it.
                if (FBuffer.size() - FStart < kEtiFrameSize + 4) {
                    return std::nullopt; // wait for those bytes
                }
                if (IsFsync(base + kEtiFrameSize + 1)) {
                    FStart += kEtiFrameSize;
                    return frame;
                }
            }
            ++FSkipped;
        }
        // Search the next sync word after this position.
        std::size_t next = FStart + 1;
        const std::size_t last = FBuffer.size() - 3;
        while (next + 1 <= last && !IsFsync(FBuffer.data() + next + 1)) {
            ++next;
        }
        FStart = next;
    }
    return std::nullopt;
}

void TEtiStreamSync::Reset() {
    FBuffer.clear();
    FStart = 0;
}
