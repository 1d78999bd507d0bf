#include "recording/UMp4Writer.h"

#include <array>
#include <chrono>
#include <ctime>

#include "core/UBitStream.h"

namespace {

constexpr std::uint32_t kSamplesPerChunk = 20;
constexpr std::uint64_t kHeadSize = 40;
constexpr std::uint64_t kMaxMediaData = 0xFFFFFFFFull - kHeadSize - 8;

struct TTiming {
    std::uint32_t FrameMs = 0;
    std::uint32_t OutputRate = 0;
    std::uint8_t ExtensionIndex = 0; // 0: no SBR
};

TTiming TimingOf(std::uint8_t frequencyIndex) {
    switch (frequencyIndex) {
    case 3:
        return {20, 48000, 0};
    case 5:
        return {30, 32000, 0};
    case 6:
        return {40, 48000, 3};
    case 8:
        return {60, 32000, 5};
    default:
        return {};
    }
}

class TBoxWriter {
public:
    void U8(std::uint32_t v) { FData.push_back(static_cast<std::uint8_t>(v)); }
    void U16(std::uint32_t v) {
        U8(v >> 8);
        U8(v);
    }
    void U24(std::uint32_t v) {
        U8(v >> 16);
        U16(v);
    }
    void U32(std::uint32_t v) {
        U16(v >> 16);
        U16(v);
    }
    void Zeros(std::size_t n) { FData.insert(FData.end(), n, 0); }
    void Type(const char (&type)[5]) {
        for (int i = 0; i < 4; ++i) {
            U8(static_cast<std::uint8_t>(type[i]));
        }
    }
    // Starts a box; returns its offset for End.
    std::size_t Begin(const char (&type)[5]) {
        const auto at = FData.size();
        U32(0);
        Type(type);
        return at;
    }
    void End(std::size_t at) {
        const auto size = static_cast<std::uint32_t>(FData.size() - at);
        for (int i = 0; i < 4; ++i) {
            FData[at + static_cast<std::size_t>(i)] =
                static_cast<std::uint8_t>(size >> (24 - 8 * i));
        }
    }
    void Matrix() {
        for (const std::uint32_t v :
             {0x00010000u, 0u, 0u, 0u, 0x00010000u, 0u, 0u, 0u, 0x40000000u}) {
            U32(v);
        }
    }
    std::vector<std::uint8_t>& Data() { return FData; }

private:
    std::vector<std::uint8_t> FData;
};

std::uint32_t MacTimeNow() {
    // Local time of closing, seconds since 1904-01-01.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const auto localSeconds = static_cast<std::int64_t>(now) + local.tm_gmtoff;
    constexpr std::int64_t kEpochDelta = 2082844800; // 1904 -> 1970
    return static_cast<std::uint32_t>(localSeconds + kEpochDelta);
}

} // namespace

TMP4AudioStream::TMP4AudioStream(const std::filesystem::path& fileName) {
    FFile.open(fileName, std::ios::binary | std::ios::trunc | std::ios::out);
    if (!FFile) {
        throw EFileStreamError("Cannot create file " + fileName.string());
    }
    TBoxWriter head;
    head.U32(24);
    head.Type("ftyp");
    head.Type("mp42");
    head.U32(0);
    head.Type("mp42");
    head.Type("isom");
    head.U32(8);
    head.Type("wide");
    head.U32(0);
    head.Type("mdat");
    FFile.write(reinterpret_cast<const char*>(head.Data().data()),
                static_cast<std::streamsize>(head.Data().size()));
    if (!FFile) {
        throw EFileStreamError("Cannot write file " + fileName.string());
    }
}

TMP4AudioStream::~TMP4AudioStream() {
    try {
        Close();
    } catch (...) {
        // A destructor must not throw; the file is then left without its movie box.
    }
}

std::int32_t TMP4AudioStream::Write(std::span<const std::uint8_t> accessUnit) {
    if (FClosed || accessUnit.empty() || FNumWritten + accessUnit.size() > kMaxMediaData) {
        return 0;
    }
    FFile.write(reinterpret_cast<const char*>(accessUnit.data()),
                static_cast<std::streamsize>(accessUnit.size()));
    if (!FFile) {
        throw EFileStreamError("Cannot write MP4 sample");
    }
    FSampleSizes.push_back(static_cast<std::uint32_t>(accessUnit.size()));
    if ((FSampleSizes.size() - 1) % kSamplesPerChunk == 0) {
        FChunkOffsets.push_back(static_cast<std::uint32_t>(FNumWritten + kHeadSize));
    }
    FNumWritten += accessUnit.size();
    return static_cast<std::int32_t>(accessUnit.size());
}

std::array<std::uint8_t, 4> TMP4AudioStream::DecoderConfigBytes(bool& extended) const {
    const auto& asc = FAudioSpecificConfig;
    const auto timing = TimingOf(asc.frequency_index);
    const bool sbr = timing.ExtensionIndex != 0;
    const bool ps = FChannels == 2 && asc.channel_configuration == 1;
    extended = sbr || ps;
    std::array<std::uint8_t, 4> bytes{};
    TBitStream bits{std::span<std::uint8_t>(bytes)};
    if (!sbr) {
        bits.Write(5, asc.object_type);
        bits.Write(4, asc.frequency_index);
        bits.Write(4, asc.channel_configuration);
        bits.Write(1, asc.frame_length_flag);
        bits.Write(1, asc.depends_on_core);
        bits.Write(1, asc.extension_flag);
    } else {
        bits.Write(5, ps ? 29 : 5);
        bits.Write(4, asc.frequency_index);
        bits.Write(4, asc.channel_configuration);
        bits.Write(4, timing.ExtensionIndex);
        bits.Write(5, 2);
        bits.Write(1, 1);
        bits.Write(1, 0);
        bits.Write(1, 0);
        bits.Write(7, 0);
    }
    return bytes;
}

std::vector<std::uint8_t> TMP4AudioStream::BuildMovieBox(std::uint32_t creationTime) const {
    const auto timing = TimingOf(FAudioSpecificConfig.frequency_index);
    const auto n = static_cast<std::uint32_t>(FSampleSizes.size());
    const auto c = static_cast<std::uint32_t>(FChunkOffsets.size());
    const std::uint32_t r = n % kSamplesPerChunk;
    const std::uint32_t movieDelta = timing.FrameMs * 600 / 1000;
    const std::uint32_t trackDelta = timing.FrameMs * timing.OutputRate / 1000;

    TBoxWriter w;
    const auto moov = w.Begin("moov");
    const auto mvhd = w.Begin("mvhd");
    w.U32(0);
    w.U32(creationTime);
    w.U32(creationTime);
    w.U32(600);
    w.U32(movieDelta * n);
    w.U32(0x00010000);
    w.U16(0x0100);
    w.Zeros(10);
    w.Matrix();
    w.Zeros(24);
    w.U32(1);
    w.End(mvhd);

    const auto trak = w.Begin("trak");
    const auto tkhd = w.Begin("tkhd");
    w.U32(7);
    w.U32(creationTime);
    w.U32(creationTime);
    w.U32(1);
    w.Zeros(4);
    w.U32(movieDelta * n);
    w.Zeros(8);
    w.U16(0);
    w.U16(0);
    w.U16(0x0100);
    w.Zeros(2);
    w.Matrix();
    w.U32(0);
    w.U32(0);
    w.End(tkhd);

    const auto mdia = w.Begin("mdia");
    const auto mdhd = w.Begin("mdhd");
    w.U32(0);
    w.U32(creationTime);
    w.U32(creationTime);
    w.U32(timing.OutputRate);
    w.U32(trackDelta * n);
    w.U16(0x55C4);
    w.Zeros(2);
    w.End(mdhd);
    const auto hdlr = w.Begin("hdlr");
    w.U32(0);
    w.Zeros(4);
    w.Type("soun");
    w.Zeros(12);
    for (const std::uint8_t b : {0x44, 0x41, 0x42, 0x2B, 0x00}) {
        w.U8(b);
    }
    w.End(hdlr);

    const auto minf = w.Begin("minf");
    const auto smhd = w.Begin("smhd");
    w.U32(0);
    w.U16(0);
    w.Zeros(2);
    w.End(smhd);
    const auto dinf = w.Begin("dinf");
    const auto dref = w.Begin("dref");
    w.U32(0);
    w.U32(1);
    w.U32(12);
    w.Type("url ");
    w.U32(1);
    w.End(dref);
    w.End(dinf);

    const auto stbl = w.Begin("stbl");
    const auto stsd = w.Begin("stsd");
    w.U32(0);
    w.U32(1);
    const auto mp4a = w.Begin("mp4a");
    w.Zeros(6);
    w.U16(1);
    w.Zeros(8);
    w.U16(FChannels);
    w.U16(16);
    w.Zeros(4);
    w.U32(timing.OutputRate << 16);
    const auto esds = w.Begin("esds");
    w.U32(0);
    bool extended = false;
    const auto config = DecoderConfigBytes(extended);
    const auto bitRate = static_cast<std::uint32_t>(FAvgBytesPerSec) * 8;
    w.U8(3);
    w.U8(27);
    w.U16(0);
    w.U8(0);
    w.U8(4);
    w.U8(extended ? 19 : 17);
    w.U8(0x40);
    w.U8(0x15);
    w.U24(0);
    w.U32(bitRate);
    w.U32(bitRate);
    w.U8(5);
    w.U8(extended ? 4 : 2);
    for (const auto b : config) {
        w.U8(b);
    }
    w.U8(6);
    w.U8(1);
    w.U8(2);
    w.End(esds);
    w.End(mp4a);
    w.End(stsd);

    const auto stts = w.Begin("stts");
    w.U32(0);
    w.U32(1);
    w.U32(n);
    w.U32(trackDelta);
    w.End(stts);
    const auto stsc = w.Begin("stsc");
    w.U32(0);
    w.U32(r != 0 ? 2 : 1);
    w.U32(1);
    w.U32(kSamplesPerChunk);
    w.U32(1);
    if (r != 0) {
        w.U32(c);
        w.U32(r);
        w.U32(1);
    }
    w.End(stsc);
    const auto stsz = w.Begin("stsz");
    w.U32(0);
    w.U32(0);
    w.U32(n);
    for (const auto size : FSampleSizes) {
        w.U32(size);
    }
    w.U32(0);
    w.End(stsz);
    const auto stco = w.Begin("stco");
    w.U32(0);
    w.U32(c);
    for (const auto offset : FChunkOffsets) {
        w.U32(offset);
    }
    w.U32(0);
    w.End(stco);
    w.End(stbl);
    w.End(minf);
    w.End(mdia);
    w.End(trak);
    w.End(moov);
    return std::move(w.Data());
}

void TMP4AudioStream::Close() {
    if (FClosed) {
        return;
    }
    FClosed = true;
    const auto moov = BuildMovieBox(MacTimeNow());
    FFile.write(reinterpret_cast<const char*>(moov.data()),
                static_cast<std::streamsize>(moov.size()));
    const auto mdatSize = static_cast<std::uint32_t>(FNumWritten + 8);
    const std::array<char, 4> size = {
        static_cast<char>(mdatSize >> 24), static_cast<char>(mdatSize >> 16),
        static_cast<char>(mdatSize >> 8), static_cast<char>(mdatSize)};
    FFile.seekp(32);
    FFile.write(size.data(), size.size());
    FFile.close();
    if (FFile.fail()) {
        throw EFileStreamError("Cannot finish MP4 file");
    }
}
