/*
 * Tests TMP4AudioStream, which writes AAC access units into an MP4 file. It checks the
 * decoder-configuration bytes and "esds" descriptor built from each AudioSpecificConfig, and the
 * sizes and offsets of the sample tables in the movie box for a given count of samples. It also
 * checks that a file made from DAB+ superframes decodes, through libavformat and libavcodec, to
 * the fixture's tone. A stream creates its file when constructed and appends each Write to it;
 * when destroyed having written nothing, it leaves no file.
 */
#include "recording/UMp4Writer.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "dab/USuperframe.h"
#include "support/DabFixture.h"

namespace {

// Reads four bytes at at as a big-endian value, the byte order of MP4 box fields; the caller must
// keep at + 3 inside b.
std::uint32_t U32(const std::vector<std::uint8_t>& b, std::size_t at) {
    return (std::uint32_t{b[at]} << 24) | (b[at + 1] << 16) | (b[at + 2] << 8) | b[at + 3];
}

// Offset of the first box of this type (the sample tables sit deep inside "moov").
std::size_t FindBox(const std::vector<std::uint8_t>& b, const char* type) {
    const std::string_view tag(type, 4);
    // Starts at 4 so that at - 4, the box's size field, never underflows. A match inside some
    // payload would also count; the first match wins.
    for (std::size_t at = 4; at + 4 <= b.size(); ++at) {
        if (std::string_view(reinterpret_cast<const char*>(b.data()) + at, 4) == tag) {
            return at - 4;
        }
    }
    // Only the esds lookup asserts against npos; the other callers use the offset directly.
    return std::string::npos;
}

// The process id in the name keeps parallel test runs from sharing a file.
std::filesystem::path TempFile(const std::string& name) {
    return std::filesystem::temp_directory_path() /
           ("tunelark-dab-" + std::to_string(::getpid()) + "-" + name);
}

// FrequencyIndex and ChannelConfiguration go into the stream's config; Bytes and Extended are what
// DecoderConfigBytes must return.
struct TConfigCase {
    const char* Name;
    std::uint8_t FrequencyIndex, ChannelConfiguration;
    std::uint32_t Channels;
    std::array<std::uint8_t, 4> Bytes;
    bool Extended;
};

} // namespace

TEST(Mp4Writer, DecoderConfigurationBytes) {
    for (const auto& c : {TConfigCase{"lc_48k_stereo", 3, 2, 2, {0x11, 0x94, 0, 0}, false},
                          TConfigCase{"sbr_24k_stereo", 6, 2, 2, {0x2B, 0x11, 0x8A, 0x00}, true},
                          TConfigCase{"sbr_24k_ps", 6, 1, 2, {0xEB, 0x09, 0x8A, 0x00}, true},
                          TConfigCase{"sbr_16k_ps", 8, 1, 2, {0xEC, 0x0A, 0x8A, 0x00}, true}}) {
        SCOPED_TRACE(c.Name);
        const auto path = TempFile("config.mp4");
        TMP4AudioStream stream(path);
        stream.SetChannels(c.Channels);
        // Every case sets the same config apart from the frequency index and channel
        // configuration.
        stream.SetAudioSpecificConfig({2, c.FrequencyIndex, c.ChannelConfiguration, 1, 0, 0});
        bool extended = false;
        EXPECT_EQ(stream.DecoderConfigBytes(extended), c.Bytes);
        EXPECT_EQ(extended, c.Extended);
        const auto moov = stream.BuildMovieBox(0);
        const auto esds = FindBox(moov, "esds");
        ASSERT_NE(esds, std::string::npos);
        // The esds box is 41 bytes in every case; esds + 12 skips its 8-byte header and 4-byte
        // version and flags, and the later offsets count from there.
        EXPECT_EQ(U32(moov, esds), 41u);
        EXPECT_EQ(moov[esds + 12 + 1], 27); // ES descriptor length
        EXPECT_EQ(moov[esds + 12 + 6], c.Extended ? 19 : 17);
        // The length byte before the config is 2 without extension and 4 with it, yet all four
        // config bytes are compared and the box size stays 41.
        EXPECT_EQ(moov[esds + 12 + 21], c.Extended ? 4 : 2);
        EXPECT_TRUE(std::equal(c.Bytes.begin(), c.Bytes.end(),
                               moov.begin() + static_cast<std::ptrdiff_t>(esds + 12 + 22)));
        EXPECT_EQ(moov[esds + 12 + 26], 6);
        std::filesystem::remove(path);
    }
}

TEST(Mp4Writer, SampleTablesFollowTheChunkLayout) {
    struct TCase {
        std::size_t Samples, Chunks, StscEntries;
    };
    // Chunks hold 20 samples: 40 samples fill two, 41 need a third with one sample, and a partial
    // last chunk adds a second stsc entry.
    for (const auto& c : {TCase{0, 0, 1}, TCase{5, 1, 2}, TCase{40, 2, 1}, TCase{41, 3, 2}}) {
        SCOPED_TRACE(c.Samples);
        const auto path = TempFile("tables.mp4");
        {
            TMP4AudioStream stream(path);
            stream.SetAudioSpecificConfig({2, 8, 1, 1, 0, 0});
            const std::vector<std::uint8_t> sample(100, 0x21);
            for (std::size_t i = 0; i < c.Samples; ++i) {
                EXPECT_EQ(stream.Write(sample), 100);
            }
            const auto moov = stream.BuildMovieBox(0);
            // 4 bytes per sample size and per chunk offset, plus 12 for a second stsc entry; for
            // 41 samples: 506 + 12 + 164 + 24 + 12 + 20 = 738.
            EXPECT_EQ(moov.size(),
                      506 + (c.Samples % 20 ? 12 : 0) + 4 * c.Samples + 24 + 4 * c.Chunks + 20);
            const auto stsc = FindBox(moov, "stsc");
            EXPECT_EQ(U32(moov, stsc + 12), c.StscEntries);
            if (c.StscEntries == 2) {
                // The second entry starts at the last chunk (1-based) and gives the remainder, so
                // 41 samples give chunk 3 with 1 sample.
                EXPECT_EQ(U32(moov, stsc + 28), c.Chunks);
                EXPECT_EQ(U32(moov, stsc + 32), c.Samples % 20);
            }
            const auto stco = FindBox(moov, "stco");
            EXPECT_EQ(U32(moov, stco + 12), c.Chunks);
            for (std::size_t k = 0; k < c.Chunks; ++k) {
                // Sample data starts at byte 40, and each full chunk is 20 samples of 100 bytes,
                // hence steps of 2000.
                EXPECT_EQ(U32(moov, stco + 16 + 4 * k), 40 + 2000 * k);
            }
            const auto mdhd = FindBox(moov, "mdhd");
            EXPECT_EQ(U32(moov, mdhd + 20), 32000u);
            // Each sample lasts 1920 ticks of the 32000 timescale, so 41 samples give 78720.
            EXPECT_EQ(U32(moov, mdhd + 24), 1920 * c.Samples);
            const auto mvhd = FindBox(moov, "mvhd");
            EXPECT_EQ(U32(moov, mvhd + 24), 36 * c.Samples);
        }
        // With no samples the destructor removes the file, so there is nothing to read.
        if (c.Samples == 0) {
            EXPECT_FALSE(std::filesystem::exists(path)); // no samples, no recording
            continue;
        }
        const auto file = ReadFile(path);
        // The box at 32 holds its 8-byte header plus the sample data; for 5 samples it is 508 and
        // the data ends at 540.
        EXPECT_EQ(U32(file, 32), 8 + 100 * c.Samples);
        // The movie box follows the sample data and ends the file.
        EXPECT_EQ(file.size(), 40 + 100 * c.Samples + U32(file, 40 + 100 * c.Samples));
        std::filesystem::remove(path);
    }
}

namespace {

// Left empty or zero where decoding stops early; Channel0 holds only the first channel.
struct TDecoded {
    std::string Codec;
    double Duration = 0;
    int SampleRate = 0;
    std::vector<float> Channel0;
};

// Opens the file with libavformat and decodes its audio with libavcodec.
TDecoded DecodeWithFfmpeg(const std::filesystem::path& path) {
    TDecoded result;
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) != 0) {
        return result;
    }
    std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> formatGuard(
        format, [](AVFormatContext* f) { avformat_close_input(&f); });
    if (avformat_find_stream_info(format, nullptr) < 0 || format->nb_streams != 1) {
        return result;
    }
    const auto* par = format->streams[0]->codecpar;
    result.Codec = avcodec_get_name(par->codec_id);
    // Converts from AV_TIME_BASE units to seconds.
    result.Duration = static_cast<double>(format->duration) / AV_TIME_BASE;
    const auto* codec = avcodec_find_decoder(par->codec_id);
    std::unique_ptr<AVCodecContext, void (*)(AVCodecContext*)> ctx(
        avcodec_alloc_context3(codec), [](AVCodecContext* c) { avcodec_free_context(&c); });
    avcodec_parameters_to_context(ctx.get(), par);
    if (avcodec_open2(ctx.get(), codec, nullptr) < 0) {
        return result;
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    // Takes every frame the decoder has ready; SampleRate is set even for frames whose format is
    // skipped.
    const auto drain = [&] {
        while (avcodec_receive_frame(ctx.get(), frame) == 0) {
            result.SampleRate = frame->sample_rate;
            if (frame->format == AV_SAMPLE_FMT_FLTP) {
                const auto* samples = reinterpret_cast<const float*>(frame->extended_data[0]);
                result.Channel0.insert(result.Channel0.end(), samples, samples + frame->nb_samples);
            }
        }
    };
    while (av_read_frame(format, packet) == 0) {
        avcodec_send_packet(ctx.get(), packet);
        av_packet_unref(packet);
        drain();
    }
    // The null packet flushes the decoder so that its buffered frames come out.
    avcodec_send_packet(ctx.get(), nullptr);
    drain();
    av_frame_free(&frame);
    av_packet_free(&packet);
    return result;
}

// SubChId selects a subchannel of the fixture ensemble; SecondsPerAu is each access unit's
// expected share of the duration.
struct TRecordCase {
    const char* Name;
    std::uint8_t SubChId;
    double Tone;
    double SecondsPerAu;
};

} // namespace

class Mp4WriterRecording : public ::testing::TestWithParam<TRecordCase> {};

TEST_P(Mp4WriterRecording, FileOfADabPlusServiceDecodesToItsTone) {
    const auto& c = GetParam();
    av_log_set_level(AV_LOG_QUIET);
    const auto path = TempFile(std::string(c.Name) + ".mp4");
    std::size_t aus = 0;
    {
        TMP4AudioStream stream(path);
        // The config is set from each access unit's own channels and rate index before that unit
        // is written; Write must report every byte written.
        for (const auto& unit : SubChannelUnits(DabFixture(kEnsembleA), c.SubChId, true)) {
            std::vector<std::uint8_t> adts;
            ASSERT_TRUE(UnpackSuperframe(
                unit.Data, adts,
                [&](std::span<const std::uint8_t> au, std::uint8_t channels, std::uint8_t sfIndex) {
                    stream.SetAudioSpecificConfig({2, sfIndex, channels, 1, 0, 0});
                    EXPECT_EQ(stream.Write(au), static_cast<std::int32_t>(au.size()));
                    ++aus;
                }));
        }
    }
    const auto decoded = DecodeWithFfmpeg(path);
    EXPECT_EQ(decoded.Codec, "aac");
    // With 50 ms tolerance, e.g. 100 units at 0.020 s must decode to 1.95–2.05 s.
    EXPECT_NEAR(decoded.Duration, static_cast<double>(aus) * c.SecondsPerAu, 0.05);
    ASSERT_GT(decoded.SampleRate, 0);
    // More than a second of samples is needed for the one-second window taken from the middle.
    ASSERT_GT(decoded.Channel0.size(), static_cast<std::size_t>(decoded.SampleRate));
    // One second from the middle, away from the decoder's start-up.
    const auto middle =
        std::span(decoded.Channel0)
            .subspan(decoded.Channel0.size() / 2 - static_cast<std::size_t>(decoded.SampleRate) / 2,
                     static_cast<std::size_t>(decoded.SampleRate));
    // Within 1% of the expected tone, e.g. 440 ± 4.4 Hz.
    EXPECT_NEAR(ToneFrequency(middle, decoded.SampleRate), c.Tone, c.Tone * 0.01);
    std::filesystem::remove(path);
}

// Each instance is named after its case's Name.
INSTANTIATE_TEST_SUITE_P(Fixtures, Mp4WriterRecording,
                         ::testing::Values(TRecordCase{"aac_lc_48k", 5, 440, 0.020},
                                           TRecordCase{"aac_lc_32k_mono", 12, 1000, 0.030},
                                           TRecordCase{"he_aac_v1", 33, 2000, 0.040}),
                         [](const auto& row) { return std::string(row.param.Name); });

TEST(Mp4Writer, RecordingWithoutSamplesLeavesNoFile) {
    const auto file = TempFile("empty.mp4");
    {
        TMP4AudioStream stream(file);
        // The file exists as soon as the stream does; only destruction without samples removes it.
        EXPECT_TRUE(std::filesystem::exists(file));
    }
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST(Mp4Writer, UnwritableFileRaisesAFileError) {
    // Construction throws when the file cannot be created in a missing folder.
    EXPECT_THROW(TMP4AudioStream("/nonexistent-folder/x.mp4"), EFileStreamError);
}
