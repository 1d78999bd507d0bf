#include "rtkdab/USubChannel.h"

#include <algorithm>
#include <array>
#include <cstring>

extern "C" {
#include <fec.h>
}

#include "dab/USuperframe.h"

namespace {

constexpr std::array<std::uint16_t, 16> kBitRateMpeg1 = {0,   32,  48,  56,  64,  80,  96,  112,
                                                         128, 160, 192, 224, 256, 320, 384, 0};
constexpr std::array<std::uint16_t, 16> kBitRateMpeg2 = {0,  8,  16, 24,  32,  40,  48,  56,
                                                         64, 80, 96, 112, 128, 144, 160, 0};
constexpr std::size_t kMaxLayer2Buffer = 8192;

// Length of the Layer II frame whose header starts at p, 0 when it is not one.
std::size_t Layer2FrameLength(const std::uint8_t* p) {
    if (p[0] != 0xFF || (p[1] & 0xF0) != 0xF0 || ((p[1] >> 1) & 3) != 2) {
        return 0;
    }
    const bool mpeg1 = (p[1] & 0x08) != 0;
    const std::uint32_t bitRate = (mpeg1 ? kBitRateMpeg1 : kBitRateMpeg2)[p[2] >> 4];
    const std::uint32_t sfIndex = (p[2] >> 2) & 3;
    static constexpr std::array<std::uint32_t, 3> kRate1 = {44100, 48000, 32000};
    static constexpr std::array<std::uint32_t, 3> kRate2 = {22050, 24000, 16000};
    if (bitRate == 0 || sfIndex == 3) {
        return 0;
    }
    const std::uint32_t rate = (mpeg1 ? kRate1 : kRate2)[sfIndex];
    return 144u * bitRate * 1000u / rate + ((p[2] >> 1) & 1);
}

} // namespace

void TLayer2Assembler::Push(std::span<const std::uint8_t> data, const TUnitSink& sink) {
    FBuffer.insert(FBuffer.end(), data.begin(), data.end());
    std::size_t pos = 0;
    while (FBuffer.size() - pos >= 4) {
        const auto length = Layer2FrameLength(FBuffer.data() + pos);
        if (length < 4) {
            ++pos;
            continue;
        }
        if (FBuffer.size() - pos < length) {
            break;
        }
        sink(std::span(FBuffer).subspan(pos, length));
        pos += length;
    }
    FBuffer.erase(FBuffer.begin(), FBuffer.begin() + static_cast<std::ptrdiff_t>(pos));
    if (FBuffer.size() > kMaxLayer2Buffer) {
        FBuffer.clear();
    }
}

TRsDecoder::TRsDecoder() : FRs(init_rs_char(8, 0x11D, 0, 1, 10, 135)) {}

TRsDecoder::~TRsDecoder() {
    if (FRs != nullptr) {
        free_rs_char(FRs);
    }
}

int TRsDecoder::Decode(std::span<std::uint8_t, 120> codeWord) {
    if (FRs == nullptr) {
        return -1;
    }
    return decode_rs_char(FRs, codeWord.data(), nullptr, 0);
}

TSuperframeAssembler::TSuperframeAssembler(std::size_t bytesPerFrame)
    : FBytesPerFrame(bytesPerFrame), FS(bytesPerFrame / 24), FWindow(bytesPerFrame * 5),
      FWork(bytesPerFrame * 5) {}

bool TSuperframeAssembler::Correct(std::span<std::uint8_t> block, std::size_t s) {
    std::array<std::uint8_t, 120> word{};
    bool ok = true;
    for (std::size_t i = 0; i < s; ++i) {
        for (std::size_t j = 0; j < 120; ++j) {
            word[j] = block[i + s * j];
        }
        const int result = FRs.Decode(word);
        if (result < 0) {
            ok = false;
            continue;
        }
        if (result > 0) {
            FCorrected += static_cast<std::uint64_t>(result);
            for (std::size_t j = 0; j < 120; ++j) {
                block[i + s * j] = word[j];
            }
        }
    }
    return ok;
}

void TSuperframeAssembler::Push(std::span<const std::uint8_t> data, const TUnitSink& sink) {
    if (FS == 0 || data.size() != FBytesPerFrame) {
        FFrames = 0;
        return;
    }
    std::memcpy(FWindow.data() + FFrames * FBytesPerFrame, data.data(), data.size());
    if (++FFrames < 5) {
        return;
    }
    std::memcpy(FWork.data(), FWindow.data(), FWork.size());
    bool synced = CheckFirecode(FWork);
    bool corrected = false;
    bool correctable = true;
    if (!synced) {
        correctable = Correct(FWork, FS);
        corrected = true;
        synced = CheckFirecode(FWork);
    }
    if (!synced) {
        if (FInSync) {
            ++FSyncLosses;
            FInSync = false;
        }
        // Move the window on by one logical frame.
        std::memmove(FWindow.data(), FWindow.data() + FBytesPerFrame, 4 * FBytesPerFrame);
        FFrames = 4;
        return;
    }
    FInSync = true;
    FFrames = 0;
    if (!corrected) {
        correctable = Correct(FWork, FS);
    }
    if (!correctable) {
        ++FUncorrectable;
        return;
    }
    ++FDelivered;
    sink(std::span<const std::uint8_t>(FWork).first(110 * FS));
}
