/*
 * Decodes an ADTS stream of AAC frames with a 960-sample frame length through libfaad, resampling
 * to the output rate. DecodeOne looks for the next ADTS header in a byte buffer that Fill tops up
 * from the reader, resynchronising one byte at a time. It reopens the faad handle whenever the
 * rate index or channel layout changes, using a config that BuildDab960Config derives from the
 * frame itself. Open decodes until the first samples appear and keeps them as preroll, so the
 * output format is set before Decode is first called; Decode hands the preroll out first.
 */
#include "engine/platform/UEngineFaad.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

#include <neaacdec.h>

#include "engine/platform/UResampler.h"

extern "C" {
#include <libavutil/samplefmt.h>
}

namespace {

// Reads a fixed ADTS header: the sync bits and a zero layer must match. The protection-absent bit
// picks a 7- or 9-byte header (9 with CRC), and the 13-bit frame length spans bytes 3 to 5 and
// must exceed the header. Rate indices above 11 are rejected.
std::optional<TAdtsHeader> ParseAdts(std::span<const std::uint8_t> b) {
    if (b.size() < 7 || b[0] != 0xFF || (b[1] & 0xF6) != 0xF0) {
        return std::nullopt;
    }
    TAdtsHeader h;
    h.SampleRateIndex = (b[2] >> 2) & 0x0F;
    h.ChannelConfig = ((b[2] & 0x01) << 2) | (b[3] >> 6);
    h.HeaderSize = (b[1] & 0x01) != 0 ? 7 : 9;
    h.FrameSize = ((b[3] & 0x03U) << 11) | (static_cast<std::size_t>(b[4]) << 3) | (b[5] >> 5);
    if (h.SampleRateIndex > 11 || h.FrameSize <= h.HeaderSize) {
        return std::nullopt;
    }
    return h;
}

// Reads bits MSB first; reading past the end yields zeros and sets Overrun.
class TBits {
public:
    explicit TBits(std::span<const std::uint8_t> data) : FData(data) {}
    // Returns the next count bits as an unsigned value with the first bit most significant; Get(3)
    // over 0b101xxxxx gives 5.
    std::uint32_t Get(std::uint32_t count) {
        std::uint32_t value = 0;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::size_t byte = FPos / 8;
            std::uint32_t bit = 0;
            if (byte < FData.size()) {
                bit = (FData[byte] >> (7 - FPos % 8)) & 1U;
            } else {
                Overrun = true;
            }
            value = (value << 1) | bit;
            ++FPos;
        }
        return value;
    }
    // Rounds the position up to a byte boundary. Skip may move past the end, and only a later Get
    // notices, reading zeros and setting Overrun.
    void Align() { FPos = (FPos + 7) / 8 * 8; }
    void Skip(std::size_t bytes) { FPos += bytes * 8; }
    bool Overrun = false;

private:
    std::span<const std::uint8_t> FData;
    std::size_t FPos = 0;
};

// The first audio element of a raw data block: 0 = SCE, 1 = CPE, other = unknown. Data
// stream and fill elements (PAD lives in a DSE) are skipped.
std::uint32_t FirstAudioElement(std::span<const std::uint8_t> payload) {
    TBits bits(payload);
    // After eight DSE or FIL elements, or once a read inside them has run past the end, the loop
    // stops and 7 is returned.
    for (int guard = 0; guard < 8 && !bits.Overrun; ++guard) {
        const std::uint32_t id = bits.Get(3);
        if (id == 4) { // DSE
            bits.Get(4);
            const bool align = bits.Get(1) != 0;
            std::size_t count = bits.Get(8);
            // A count of 255 adds an 8-bit escape: 255 then 10 means 265 bytes.
            if (count == 255) {
                count += bits.Get(8);
            }
            if (align) {
                bits.Align();
            }
            bits.Skip(count);
        } else if (id == 6) { // FIL
            std::size_t count = bits.Get(4);
            // A 4-bit count of 15 adds an 8-bit escape minus one: 15 then 3 means 17 bytes.
            if (count == 15) {
                count += bits.Get(8) - 1;
            }
            bits.Skip(count);
        } else {
            return id;
        }
    }
    return 7;
}

} // namespace

TFaadDecoder::TFaadDecoder(TByteReader reader, std::uint32_t outRate)
    : FReader(std::move(reader)), FOutRate(outRate) {}

TFaadDecoder::~TFaadDecoder() {
    if (FHandle != nullptr) {
        NeAACDecClose(FHandle);
    }
}

// Tries up to 50 ADTS units, because damaged or unconfigurable ones decode to nothing. Open fails
// when none of them yields samples or the input ends first.
bool TFaadDecoder::Open() {
    std::vector<float> first;
    for (int i = 0; i < 50 && first.empty(); ++i) {
        if (!DecodeOne(first)) {
            break;
        }
    }
    if (first.empty()) {
        return false;
    }
    FPreroll = std::move(first);
    return true;
}

// Decodes up to 16 units per call. It returns false when the input has ended and out is still
// empty, and true with out empty if all 16 units gave nothing.
bool TFaadDecoder::Decode(std::vector<float>& out) {
    if (!FPreroll.empty()) {
        out.insert(out.end(), FPreroll.begin(), FPreroll.end());
        FPreroll.clear();
        return true;
    }
    for (int i = 0; i < 16; ++i) {
        if (!DecodeOne(out)) {
            return !out.empty();
        }
        if (!out.empty()) {
            return true;
        }
    }
    return true;
}

// Ensures count unread bytes from FStart. The consumed prefix is dropped once it is at least half
// the buffer, which keeps erases rare. Each read asks for what is missing, up to 4096 bytes and at
// least 1; a reader result of 0 or less means no more input and gives false.
bool TFaadDecoder::Fill(std::size_t count) {
    while (FBuffer.size() - FStart < count) {
        if (FStart > 0 && FStart >= FBuffer.size() / 2) {
            FBuffer.erase(FBuffer.begin(), FBuffer.begin() + static_cast<std::ptrdiff_t>(FStart));
            FStart = 0;
        }
        std::array<std::uint8_t, 4096> chunk{};
        const std::size_t want = std::min(chunk.size(), count - (FBuffer.size() - FStart));
        const std::int32_t got = FReader(std::span(chunk).first(std::max<std::size_t>(want, 1)));
        if (got <= 0) {
            return false;
        }
        FBuffer.insert(FBuffer.end(), chunk.begin(), chunk.begin() + got);
    }
    return true;
}

bool TFaadDecoder::DecodeOne(std::vector<float>& out) {
    std::optional<TAdtsHeader> header;
    while (true) {
        if (!Fill(7)) {
            return false;
        }
        // A valid header whose whole frame is available ends the search, and a valid header whose
        // frame is cut short by the end of input ends decoding. Otherwise the byte is dropped and
        // the search goes on.
        header = ParseAdts(std::span(FBuffer).subspan(FStart, 7));
        if (header && Fill(header->FrameSize)) {
            break;
        }
        if (header && FBuffer.size() - FStart < header->FrameSize) {
            return false;
        }
        ++FStart; // resynchronise byte by byte
        // FConsumed counts skipped bytes as well as whole frames.
        ++FConsumed;
    }
    const auto frame = std::span(FBuffer).subspan(FStart, header->FrameSize);
    FStart += header->FrameSize;
    FConsumed += header->FrameSize;
    // Reconfigures on the first frame and whenever the rate index or channel configuration changes
    // between frames.
    if (!FHandle || header->SampleRateIndex != FConfigIndex ||
        header->ChannelConfig != FConfigChans) {
        if (!Configure(frame, *header)) {
            return true; // skip what we cannot configure for
        }
    }
    auto payload = frame.subspan(header->HeaderSize);
    NeAACDecFrameInfo info{};
    auto* samples = static_cast<float*>(NeAACDecDecode(FHandle, &info,
                                                       const_cast<unsigned char*>(payload.data()),
                                                       static_cast<unsigned long>(payload.size())));
    // faad counts samples over all channels, so frames = info.samples / chans below. A unit with
    // an error or no samples is consumed but yields nothing.
    if (info.error != 0 || samples == nullptr || info.channels == 0 || info.samples == 0) {
        return true; // a damaged unit is dropped
    }
    const std::uint32_t chans = info.channels;
    // The first decoded unit fixes the format; the resampler is still handed each unit's own rate
    // and channel count.
    if (FFormat.Rate == 0) {
        FFormat.Rate = static_cast<std::uint32_t>(info.samplerate);
        FFormat.Chans = std::min<std::uint32_t>(chans, 2);
        FResampler = std::make_unique<TResampler>(FOutRate, FFormat.Chans);
    }
    // Float output is interleaved, so it is passed as the single plane of a packed format.
    const auto* plane = reinterpret_cast<const std::uint8_t*>(samples);
    FResampler->Convert(&plane, static_cast<int>(info.samples / chans), AV_SAMPLE_FMT_FLT,
                        static_cast<std::uint32_t>(info.samplerate), chans, out);
    return true;
}

bool TFaadDecoder::Configure(std::span<const std::uint8_t> frame, const TAdtsHeader& header) {
    std::array<std::uint8_t, 4> asc{};
    const auto size = BuildDab960Config(frame, asc);
    if (!size) {
        return false;
    }
    if (FHandle != nullptr) {
        NeAACDecClose(FHandle);
    }
    FHandle = NeAACDecOpen();
    if (FHandle == nullptr) {
        return false;
    }
    NeAACDecConfigurationPtr config = NeAACDecGetCurrentConfiguration(FHandle);
    config->outputFormat = FAAD_FMT_FLOAT;
    config->downMatrix = 0;
    NeAACDecSetConfiguration(FHandle, config);
    unsigned long rate = 0;
    unsigned char chans = 0;
    if (NeAACDecInit2(FHandle, asc.data(), *size, &rate, &chans) < 0) {
        NeAACDecClose(FHandle);
        FHandle = nullptr;
        return false;
    }
    FConfigIndex = header.SampleRateIndex;
    FConfigChans = header.ChannelConfig;
    return true;
}

// Builds a 2- or 4-byte AudioSpecificConfig with frameLengthFlag set. Plain AAC-LC takes 5 + 4 + 4
// + 3 = 16 bits, two bytes. With SBR, the extension rate index and core type add 9 bits, 25 in
// all, padded with 7 zero bits to four bytes. The bits are gathered right-aligned in a 64-bit word
// and then shifted left to start on a byte boundary.
std::optional<std::uint32_t> BuildDab960Config(std::span<const std::uint8_t> frame,
                                               std::span<std::uint8_t, 4> asc) {
    const auto header = ParseAdts(frame);
    if (!header || frame.size() < header->FrameSize) {
        return std::nullopt;
    }
    const std::uint32_t index = header->SampleRateIndex;
    std::uint32_t chans = header->ChannelConfig;
    const bool sbr = index == 6 || index == 8; // 24 or 16 kHz core
    std::uint32_t objectType = 2;
    if (sbr) {
        objectType = 5;
        const auto payload =
            frame.subspan(header->HeaderSize, header->FrameSize - header->HeaderSize);
        // When a two-channel header's first audio element is an SCE, the core is mono, so the
        // config signals parametric stereo with one core channel.
        if (chans == 2 && FirstAudioElement(payload) == 0) {
            objectType = 29; // mono core + parametric stereo
            chans = 1;
        }
    }
    std::uint64_t bits = 0;
    std::uint32_t count = 0;
    auto put = [&](std::uint32_t value, std::uint32_t width) {
        bits = (bits << width) | value;
        count += width;
    };
    put(objectType, 5);
    put(index, 4);
    put(chans, 4);
    if (sbr) {
        put(index - 3, 4); // the SBR output rate doubles the core rate
        put(2, 5);         // AAC-LC core
    }
    put(1, 1); // frameLengthFlag: 960 samples
    put(0, 1); // dependsOnCoreCoder
    put(0, 1); // extensionFlag
    // Four bytes suffice, since at most 25 bits are put.
    const std::uint32_t bytes = (count + 7) / 8;
    bits <<= bytes * 8 - count;
    for (std::uint32_t i = 0; i < 4; ++i) {
        asc[i] = i < bytes ? static_cast<std::uint8_t>(bits >> (8 * (bytes - 1 - i))) : 0;
    }
    return bytes;
}

// Only the first 0xFF byte followed by a byte with its top three bits set decides, and ADTS needs
// that byte's two layer bits to be zero. If no such pair exists, the result is false.
bool StartsWithAdts(std::span<const std::uint8_t> head) {
    for (std::size_t i = 0; i + 1 < head.size(); ++i) {
        if (head[i] == 0xFF && (head[i + 1] & 0xE0) == 0xE0) {
            return (head[i + 1] & 0x06) == 0; // layer 0 = ADTS, else MPEG audio
        }
    }
    return false;
}

// Gives nullptr when Open finds no decodable frame.
std::unique_ptr<IEngineDecoder> OpenFaadDecoder(TByteReader reader, std::uint32_t outRate) {
    auto decoder = std::make_unique<TFaadDecoder>(std::move(reader), outRate);
    if (!decoder->Open()) {
        return nullptr;
    }
    return decoder;
}
