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
    // Starts a full box: the box header, then a version byte and 24 bits of flags.
    std::size_t BeginFull(const char (&type)[5], std::uint8_t version, std::uint32_t flags) {
        const auto at = Begin(type);
        U8(version);
        U24(flags);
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

// What the movie and track headers say about time and size.
struct TMovieLayout {
    std::uint32_t CreationTime = 0; // seconds since 1904-01-01
    std::uint32_t Samples = 0;
    std::uint32_t MovieDuration = 0;  // in kMovieTimescale units
    std::uint32_t TrackTimescale = 0; // the decoded output rate, Hz
    std::uint32_t SampleDelta = 0;    // one frame in track units
};

// What the sample description says about the audio.
struct TAudioFormat {
    std::uint32_t Channels = 0;
    std::uint32_t OutputRate = 0;
    std::uint32_t BitRate = 0; // bit/s, maximum and average alike
    std::array<std::uint8_t, 4> DecoderConfig{};
    bool Extended = false; // SBR or PS signalled: 4 bytes of decoder configuration
};

// Movie boxes. Durations of the movie (mvhd, tkhd) count in kMovieTimescale units, those of
// the track (mdhd, stts) in samples of the decoded output rate.
constexpr std::uint32_t kMovieTimescale = 600;
constexpr std::uint32_t kFixedOne = 0x00010000; // 1.0 in 16.16 fixed point
constexpr std::uint16_t kFullVolume = 0x0100;   // 1.0 in 8.8 fixed point
constexpr std::uint32_t kTrackId = 1;
// tkhd flags: enabled, in movie, in preview.
constexpr std::uint32_t kTrackEnabledInMovieAndPreview = 0x7;
constexpr std::uint16_t kLanguageUndetermined = 0x55C4; // "und", packed ISO 639-2
constexpr std::uint32_t kSelfContained = 0x1;           // dref "url " flag: data in this file
constexpr std::uint16_t kDataReferenceIndex = 1;
constexpr std::uint16_t kSampleSizeBits = 16;
constexpr std::size_t kUrlBoxSize = 12;

// MPEG-4 Systems descriptors of the esds box.
constexpr std::uint8_t kEsDescriptorTag = 0x03;
constexpr std::uint8_t kEsDescriptorLength = 27;
constexpr std::uint8_t kDecoderConfigTag = 0x04;
constexpr std::uint8_t kDecoderConfigLength = 17;
constexpr std::uint8_t kDecoderConfigLengthExtended = 19;
constexpr std::uint8_t kObjectTypeMpeg4Audio = 0x40;
constexpr std::uint8_t kStreamTypeAudio = 0x15; // audio stream (5 << 2), reserved bit set
constexpr std::uint8_t kDecoderSpecificInfoTag = 0x05;
constexpr std::uint8_t kSlConfigTag = 0x06;
constexpr std::uint8_t kSlConfigPredefinedMp4 = 0x02;

// The handler name, NUL terminated.
constexpr std::array<std::uint8_t, 5> kHandlerName = {'D', 'A', 'B', '+', 0};

void WriteMovieHeader(TBoxWriter& w, const TMovieLayout& layout) {
    const auto mvhd = w.BeginFull("mvhd", 0, 0);
    w.U32(layout.CreationTime);
    w.U32(layout.CreationTime); // modification time
    w.U32(kMovieTimescale);
    w.U32(layout.MovieDuration);
    w.U32(kFixedOne); // rate
    w.U16(kFullVolume);
    w.Zeros(10); // reserved
    w.Matrix();
    w.Zeros(24); // pre-defined
    // Next track ID: players ignore it in a file that is not edited; written as the one
    // track's ID, as every file so far has it.
    w.U32(kTrackId);
    w.End(mvhd);
}

void WriteTrackHeader(TBoxWriter& w, const TMovieLayout& layout) {
    const auto tkhd = w.BeginFull("tkhd", 0, kTrackEnabledInMovieAndPreview);
    w.U32(layout.CreationTime);
    w.U32(layout.CreationTime);
    w.U32(kTrackId);
    w.Zeros(4); // reserved
    w.U32(layout.MovieDuration);
    w.Zeros(8); // reserved
    w.U16(0);   // layer
    w.U16(0);   // alternate group
    w.U16(kFullVolume);
    w.Zeros(2); // reserved
    w.Matrix();
    w.U32(0); // width
    w.U32(0); // height
    w.End(tkhd);
}

void WriteMediaHeader(TBoxWriter& w, const TMovieLayout& layout) {
    const auto mdhd = w.BeginFull("mdhd", 0, 0);
    w.U32(layout.CreationTime);
    w.U32(layout.CreationTime);
    w.U32(layout.TrackTimescale);
    w.U32(layout.SampleDelta * layout.Samples);
    w.U16(kLanguageUndetermined);
    w.Zeros(2); // pre-defined
    w.End(mdhd);
}

void WriteSoundHandler(TBoxWriter& w) {
    const auto hdlr = w.BeginFull("hdlr", 0, 0);
    w.Zeros(4); // pre-defined
    w.Type("soun");
    w.Zeros(12); // reserved
    for (const auto b : kHandlerName) {
        w.U8(b);
    }
    w.End(hdlr);
}

void WriteSoundMediaHeader(TBoxWriter& w) {
    const auto smhd = w.BeginFull("smhd", 0, 0);
    w.U16(0);   // balance: centre
    w.Zeros(2); // reserved
    w.End(smhd);
}

void WriteDataInformation(TBoxWriter& w) {
    const auto dinf = w.Begin("dinf");
    const auto dref = w.BeginFull("dref", 0, 0);
    w.U32(1); // entry count
    w.U32(kUrlBoxSize);
    w.Type("url ");
    w.U32(kSelfContained); // version 0 and flags of the "url " full box
    w.End(dref);
    w.End(dinf);
}

void WriteElementaryStreamDescriptor(TBoxWriter& w, const TAudioFormat& format) {
    const bool extended = format.Extended;
    const auto bitRate = format.BitRate;
    const auto esds = w.BeginFull("esds", 0, 0);
    // ES_Descriptor: ES_ID 0, no stream dependence, URL or OCR.
    w.U8(kEsDescriptorTag);
    w.U8(kEsDescriptorLength);
    w.U16(0);
    w.U8(0);
    // DecoderConfigDescriptor. Its length counts 2 or 4 bytes of decoder-specific info;
    // all 4 are always written, so a short one ends with 2 zero bytes inside the ES length.
    w.U8(kDecoderConfigTag);
    w.U8(extended ? kDecoderConfigLengthExtended : kDecoderConfigLength);
    w.U8(kObjectTypeMpeg4Audio);
    w.U8(kStreamTypeAudio);
    w.U24(0);       // buffer size
    w.U32(bitRate); // maximum
    w.U32(bitRate); // average
    w.U8(kDecoderSpecificInfoTag);
    w.U8(extended ? 4 : 2);
    for (const auto b : format.DecoderConfig) {
        w.U8(b);
    }
    // SLConfigDescriptor: the predefined MP4 file setting.
    w.U8(kSlConfigTag);
    w.U8(1);
    w.U8(kSlConfigPredefinedMp4);
    w.End(esds);
}

void WriteSampleDescription(TBoxWriter& w, const TAudioFormat& format) {
    const auto stsd = w.BeginFull("stsd", 0, 0);
    w.U32(1); // entry count
    const auto mp4a = w.Begin("mp4a");
    w.Zeros(6);                     // reserved
    w.U16(kDataReferenceIndex);     // the one "url " entry of dref
    w.Zeros(8);                     // version, revision, vendor
    w.U16(format.Channels);         // channel count
    w.U16(kSampleSizeBits);         // sample size
    w.Zeros(4);                     // compression id, packet size
    w.U32(format.OutputRate << 16); // sample rate, 16.16 fixed point
    WriteElementaryStreamDescriptor(w, format);
    w.End(mp4a);
    w.End(stsd);
}

void WriteSampleTables(TBoxWriter& w, const TMovieLayout& layout,
                       std::span<const std::uint32_t> sampleSizes,
                       std::span<const std::uint32_t> chunkOffsets) {
    const auto chunks = static_cast<std::uint32_t>(chunkOffsets.size());
    const std::uint32_t lastChunkSamples = layout.Samples % kSamplesPerChunk;

    // Every sample lasts one frame.
    const auto stts = w.BeginFull("stts", 0, 0);
    w.U32(1);
    w.U32(layout.Samples);
    w.U32(layout.SampleDelta);
    w.End(stts);

    // Runs of chunks: first chunk, samples per chunk, description index. A last chunk that
    // is not full starts a second run.
    const auto stsc = w.BeginFull("stsc", 0, 0);
    w.U32(lastChunkSamples != 0 ? 2 : 1);
    w.U32(1);
    w.U32(kSamplesPerChunk);
    w.U32(1);
    if (lastChunkSamples != 0) {
        w.U32(chunks);
        w.U32(lastChunkSamples);
        w.U32(1);
    }
    w.End(stsc);

    const auto stsz = w.BeginFull("stsz", 0, 0);
    w.U32(0); // sizes differ: one entry per sample follows
    w.U32(layout.Samples);
    for (const auto size : sampleSizes) {
        w.U32(size);
    }
    w.U32(0); // a zero word after the table, as the format has always been written
    w.End(stsz);

    const auto stco = w.BeginFull("stco", 0, 0);
    w.U32(chunks);
    for (const auto offset : chunkOffsets) {
        w.U32(offset);
    }
    w.U32(0); // as in stsz
    w.End(stco);
}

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

TMP4AudioStream::TMP4AudioStream(const std::filesystem::path& fileName) : FFileName(fileName) {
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
    TMovieLayout layout;
    layout.CreationTime = creationTime;
    layout.Samples = static_cast<std::uint32_t>(FSampleSizes.size());
    layout.MovieDuration = timing.FrameMs * kMovieTimescale / 1000 * layout.Samples;
    layout.TrackTimescale = timing.OutputRate;
    layout.SampleDelta = timing.FrameMs * timing.OutputRate / 1000;

    TBoxWriter w;
    const auto moov = w.Begin("moov");
    WriteMovieHeader(w, layout);
    const auto trak = w.Begin("trak");
    WriteTrackHeader(w, layout);
    const auto mdia = w.Begin("mdia");
    WriteMediaHeader(w, layout);
    WriteSoundHandler(w);
    const auto minf = w.Begin("minf");
    WriteSoundMediaHeader(w);
    WriteDataInformation(w);
    const auto stbl = w.Begin("stbl");
    TAudioFormat format;
    format.Channels = FChannels;
    format.OutputRate = timing.OutputRate;
    format.BitRate = static_cast<std::uint32_t>(FAvgBytesPerSec) * 8;
    format.DecoderConfig = DecoderConfigBytes(format.Extended);
    WriteSampleDescription(w, format);
    WriteSampleTables(w, layout, FSampleSizes, FChunkOffsets);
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
    if (FSampleSizes.empty()) {
        FFile.close();
        std::error_code ignored;
        std::filesystem::remove(FFileName, ignored);
        return;
    }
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
