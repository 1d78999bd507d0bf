/*
 * Opens an audio input either through a caller's byte reader or through FFmpeg's own protocols,
 * picks the best audio stream, and decodes it to interleaved float at the options' output rate.
 * OpenInput bounds the whole open by a deadline and, on the reader path, by a byte budget.
 * ReadPacket and InterruptCallback enforce both limits while FOpening is set. The open decodes
 * until the first samples appear and parks them in FPreroll. Decode later hands out the preroll
 * before reading packets, and CheckMetadata stores title changes that TakeTitle passes to other
 * threads under FTitleLock.
 */
#include "engine/platform/UFFmpegDecoder.h"

#include <algorithm>
#include <span>
#include <string_view>

#include "core/UTime.h"

namespace {

// Maps the codec and the demuxer's name to a kCType value. The name is empty when no input format
// is set, so the container-dependent cases take their fallback. For example, FLAC under the ogg
// demuxer gives kCTypeFlacOgg, otherwise kCTypeFlac. AAC gives kCTypeMp4 when "mp4" appears
// anywhere in the demuxer name, and kCTypeAac otherwise.
std::uint32_t CTypeFor(const AVCodecParameters& par, const AVFormatContext& fmt) {
    const std::string_view demuxer = fmt.iformat != nullptr ? fmt.iformat->name : "";
    const bool inOgg = demuxer == "ogg";
    switch (par.codec_id) {
    case AV_CODEC_ID_MP1:
        return kCTypeMp1;
    case AV_CODEC_ID_MP2:
        return kCTypeMp2;
    case AV_CODEC_ID_MP3:
        return kCTypeMp3;
    case AV_CODEC_ID_AAC:
    case AV_CODEC_ID_AAC_LATM:
        return demuxer.find("mp4") != std::string_view::npos ? kCTypeMp4 : kCTypeAac;
    case AV_CODEC_ID_VORBIS:
        return kCTypeOgg;
    case AV_CODEC_ID_OPUS:
        return kCTypeOpus;
    case AV_CODEC_ID_FLAC:
        return inOgg ? kCTypeFlacOgg : kCTypeFlac;
    case AV_CODEC_ID_WMAV1:
    case AV_CODEC_ID_WMAV2:
    case AV_CODEC_ID_WMAPRO:
    case AV_CODEC_ID_WMAVOICE:
    case AV_CODEC_ID_WMALOSSLESS:
        return kCTypeWma;
    case AV_CODEC_ID_PCM_F32LE:
        return kCTypeWavFloat;
    case AV_CODEC_ID_PCM_S16BE:
        // Big-endian 16-bit PCM counts as AIFF only under the aiff demuxer; any other container
        // gives the generic kCTypeWav.
        return demuxer == "aiff" ? kCTypeAiff : kCTypeWav;
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S24LE:
        // Little-endian 16- and 24-bit PCM and unsigned 8-bit PCM count as kCTypeWavPcm only under
        // the wav demuxer.
        return demuxer == "wav" ? kCTypeWavPcm : kCTypeWav;
    default:
        if (demuxer == "asf" && par.codec_id == AV_CODEC_ID_MP3) {
            return kCTypeWmaMp3;
        }
        return kCTypeUnknown;
    }
}

// RAII: marks the decoder as opening for the scope's length.
class TOpenScope {
public:
    // The flag is set on entry and cleared on every exit path, so no early return in OpenInput can
    // leave the open-budget checks active during later decoding.
    explicit TOpenScope(std::atomic<bool>& flag) : FFlag(flag) { FFlag = true; }
    ~TOpenScope() { FFlag = false; }
    TOpenScope(const TOpenScope&) = delete;
    TOpenScope& operator=(const TOpenScope&) = delete;

private:
    std::atomic<bool>& FFlag;
};

// Joins the tags as "artist - title", or returns whichever one is non-empty, or an empty string;
// the result is capped by CapTitle. For example, artist A and title B give "A - B".
std::string TitleFrom(const AVDictionary* dict) {
    const AVDictionaryEntry* artist = av_dict_get(dict, "artist", nullptr, 0);
    const AVDictionaryEntry* title = av_dict_get(dict, "title", nullptr, 0);
    std::string text;
    if (artist != nullptr && artist->value[0] != '\0') {
        text = artist->value;
    }
    if (title != nullptr && title->value[0] != '\0') {
        text = text.empty() ? std::string(title->value) : text + " - " + title->value;
    }
    return CapTitle(std::move(text));
}

} // namespace

// Looks at the byte at index limit, which is the first byte that would be dropped. While it is a
// UTF-8 continuation byte (10xxxxxx), the cut moves back, so the cut lands on a lead byte and the
// whole character is dropped. Example: "abcdé" is six bytes, with é stored as C3 A9. With limit 5,
// the byte at index 5 is A9, so the cut moves to 4, where C3 is a lead byte, giving "abcd".
std::string CapTitle(std::string text, std::size_t limit) {
    if (text.size() <= limit) {
        return text;
    }
    std::size_t cut = limit;
    // Step back over continuation bytes so that no character is split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    text.resize(cut);
    return text;
}

// The reader is stored first because ReadPacket reaches it through `this`. The 16 KiB av_malloc
// buffer is freed here only if the context cannot be made; after that, FIo owns it.
bool TFFmpegDecoder::OpenReader(TByteReader reader) {
    FReader = std::move(reader);
    constexpr int kBufferSize = 16384;
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferSize));
    if (buffer == nullptr) {
        return false;
    }
    FIo.reset(avio_alloc_context(buffer, kBufferSize, 0, this, &TFFmpegDecoder::ReadPacket, nullptr,
                                 nullptr));
    if (!FIo) {
        av_free(buffer);
        return false;
    }
    // The context is non-seekable and has no seek callback, so the demuxer reads the bytes
    // strictly forward.
    FIo->seekable = 0;
    AVFormatContext* ctx = avformat_alloc_context();
    if (ctx == nullptr) {
        return false;
    }
    ctx->pb = FIo.get();
    // AVFMT_FLAG_CUSTOM_IO tells FFmpeg that pb belongs to the caller, so closing or failing the
    // format context leaves FIo to its own deleter.
    ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
    return OpenInput(ctx, FOptions.Name.c_str());
}

bool TFFmpegDecoder::OpenUrl(const std::string& url) {
    AVFormatContext* ctx = avformat_alloc_context();
    if (ctx == nullptr) {
        return false;
    }
    return OpenInput(ctx, url.c_str());
}

std::int64_t TFFmpegDecoder::Size() const {
    // Returns -1 when no input is open; otherwise returns what avio_size reports, which is
    // negative when the size is unknown.
    return FFormat && FFormat->pb != nullptr ? avio_size(FFormat->pb) : -1;
}

bool TFFmpegDecoder::Decode(std::vector<float>& out) {
    // Samples decoded during the open are delivered first, in one call, even when the stream has
    // already ended behind them.
    if (!FPreroll.empty()) {
        out.insert(out.end(), FPreroll.begin(), FPreroll.end());
        FPreroll.clear();
        return true;
    }
    if (FEnded) {
        return false;
    }
    // Reads at most 64 packets per call. If none of them produce samples, the call still returns
    // true with nothing appended, and the caller simply calls again.
    for (int attempt = 0; attempt < 64; ++attempt) {
        ArmTimeout();
        const int ret = av_read_frame(FFormat.get(), FPacket.get());
        Disarm();
        if (ret < 0) {
            // End, stall or failure: drain what the decoder holds, then report the end.
            avcodec_send_packet(FCodec.get(), nullptr);
            ReceiveFrames(out);
            // FEnded makes every later call return false at once, without touching the demuxer.
            FEnded = true;
            return !out.empty();
        }
        // Metadata is checked on every packet read, including packets of other streams, before
        // those packets are skipped.
        CheckMetadata();
        if (FPacket->stream_index != FStreamIndex) {
            av_packet_unref(FPacket.get());
            continue;
        }
        const int sent = avcodec_send_packet(FCodec.get(), FPacket.get());
        av_packet_unref(FPacket.get());
        // EAGAIN is not counted as damage; it falls through to draining the codec's frames.
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
            ++FBadPackets; // damaged data: skip the packet, keep going
            continue;
        }
        const std::size_t before = out.size();
        if (!ReceiveFrames(out)) {
            return false;
        }
        // Returns as soon as one packet adds samples, so each call delivers about one packet's
        // worth of audio.
        if (out.size() > before) {
            return true;
        }
    }
    return true;
}

std::optional<std::string> TFFmpegDecoder::TakeTitle() {
    std::lock_guard lock(FTitleLock);
    // Moves the pending title out and empties the slot, so each title is handed out once. The
    // reset is needed because a moved-from optional still holds a value.
    auto title = std::move(FNewTitle);
    FNewTitle.reset();
    return title;
}

std::uint32_t TFFmpegDecoder::BitRate() const {
    // A missing codec or a negative bit rate gives 0, and the value is capped at 100000000 so the
    // cast to 32 bits cannot wrap. For example, a reported -1 gives 0.
    const std::int64_t rate = FCodec ? std::max<std::int64_t>(FCodec->bit_rate, 0) : 0;
    return static_cast<std::uint32_t>(std::min<std::int64_t>(rate, 100000000));
}

int TFFmpegDecoder::ReadPacket(void* opaque, std::uint8_t* buffer, int size) {
    auto* self = static_cast<TFFmpegDecoder*>(opaque);
    const std::int32_t got =
        self->FReader(std::span<std::uint8_t>(buffer, static_cast<std::size_t>(size)));
    if (got > 0) {
        // Bytes are counted before the budget check, so BytesConsumed includes the piece that
        // pushes the open past kOpenBudgetBytes.
        self->FConsumed += static_cast<std::uint64_t>(got);
        if (self->FOpening &&
            (self->FConsumed.load() > kOpenBudgetBytes || self->OpenBudgetSpent())) {
            return AVERROR_INVALIDDATA; // this much without a decodable frame: not audio
        }
        return got;
    }
    // When nothing was read, a spent open deadline aborts first. Otherwise 0 bytes means end of
    // stream, and a negative reader result aborts the read with AVERROR_EXIT.
    if (self->OpenBudgetSpent()) {
        return AVERROR_EXIT;
    }
    return got == 0 ? AVERROR_EOF : AVERROR_EXIT;
}

void TFFmpegDecoder::ArmTimeout() {
    if (FOptions.Interrupt != nullptr && FReader == nullptr) {
        FOptions.Interrupt->Arm(FOptions.Timeout);
    }
}

void TFFmpegDecoder::Disarm() {
    if (FOptions.Interrupt != nullptr && FReader == nullptr) {
        FOptions.Interrupt->Disarm();
    }
}

int TFFmpegDecoder::InterruptCallback(void* opaque) {
    const auto* self = static_cast<const TFFmpegDecoder*>(opaque);
    // FFmpeg polls this callback during blocking protocol and demuxer work, and a return of 1
    // aborts that work. The channel's interrupt is checked first, then the open deadline, which
    // stops counting once FOpening is cleared.
    if (self->FOptions.Interrupt != nullptr && self->FOptions.Interrupt->Interrupted()) {
        return 1;
    }
    return self->OpenBudgetSpent() ? 1 : 0;
}

bool TFFmpegDecoder::OpenBudgetSpent() const {
    return FOpening.load() && NowMs() > FOpenDeadlineMs;
}

bool TFFmpegDecoder::OpenInput(AVFormatContext* ctx, const char* name) {
    // Example: with NowMs() at 1000 and the 8000 ms budget, the open must finish by 9000. The
    // deadline covers probing, stream info and the first-frame decoding below.
    FOpenDeadlineMs = NowMs() + kOpenBudgetTime.count();
    const TOpenScope opening(FOpening);
    ctx->interrupt_callback = {&TFFmpegDecoder::InterruptCallback, this};
    // The byte budget ends format probing of an endless non-audio body well before it.
    ctx->format_probesize = 256 * 1024;
    // probesize caps the bytes read for stream info at 64 KiB, and max_analyze_duration (in
    // microseconds) caps the analysis at 0.5 s, which keeps a live stream's open short.
    ctx->probesize = 64 * 1024;
    ctx->max_analyze_duration = 500000;
    AVDictionary* rawOpts = nullptr;
    // FFmpeg takes rw_timeout in microseconds, so the default 2000 ms becomes "2000000".
    const auto timeoutUs = std::to_string(FOptions.Timeout.count() * 1000);
    av_dict_set(&rawOpts, "rw_timeout", timeoutUs.c_str(), 0);
    av_dict_set(&rawOpts, "tls_verify", "1", 0);
    TDictPtr opts(rawOpts);
    // An empty hint lets FFmpeg probe. An unknown demuxer name yields null, so it also falls back
    // to probing.
    const AVInputFormat* format =
        FOptions.FormatHint.empty() ? nullptr : av_find_input_format(FOptions.FormatHint.c_str());
    ArmTimeout();
    // avformat_open_input consumes the options it recognises and leaves the rest in the
    // dictionary. Ownership therefore moves to a raw pointer for the call, and whatever remains is
    // freed right after.
    AVDictionary* optsPtr = opts.release();
    const int opened = avformat_open_input(&ctx, name, format, &optsPtr);
    av_dict_free(&optsPtr);
    Disarm();
    if (opened < 0) {
        return false; // ctx was freed by FFmpeg
    }
    // From here on FFormat owns ctx, so every later false return closes it together with the
    // decoder.
    FFormat.reset(ctx);
    const AVCodec* codec = nullptr;
    // First tries without reading stream info, which is enough when the header already describes
    // the streams. Only if that fails is avformat_find_stream_info run, under the time-out, and
    // the search repeated.
    FStreamIndex = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (FStreamIndex < 0) {
        ArmTimeout();
        const int found = avformat_find_stream_info(ctx, nullptr);
        Disarm();
        if (found < 0) {
            return false;
        }
        FStreamIndex = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    }
    if (FStreamIndex < 0 || codec == nullptr) {
        return false;
    }
    // Every other stream is marked discard-all so the demuxer can drop its packets; Decode still
    // filters by FStreamIndex.
    for (unsigned i = 0; i < ctx->nb_streams; ++i) {
        if (static_cast<int>(i) != FStreamIndex) {
            ctx->streams[i]->discard = AVDISCARD_ALL;
        }
    }
    AVStream* stream = ctx->streams[FStreamIndex];
    FCodec.reset(avcodec_alloc_context3(codec));
    if (!FCodec || avcodec_parameters_to_context(FCodec.get(), stream->codecpar) < 0) {
        return false;
    }
    // pkt_timebase gives the decoder the stream's time base for packet timestamps.
    FCodec->pkt_timebase = stream->time_base;
    if (avcodec_open2(FCodec.get(), codec, nullptr) < 0) {
        return false;
    }
    FPacket.reset(av_packet_alloc());
    FFrame.reset(av_frame_alloc());
    if (!FPacket || !FFrame) {
        return false;
    }
    FFormatInfo.CType = CTypeFor(*stream->codecpar, *ctx);
    FFormatInfo.OrigRes = static_cast<std::uint32_t>(stream->codecpar->bits_per_raw_sample);
    // At open, the container's tags take precedence over the stream's; CheckMetadata uses the
    // reverse order.
    if (const std::string title = TitleFrom(ctx->metadata); !title.empty()) {
        FNewTitle = title;
    } else if (const std::string streamTitle = TitleFrom(stream->metadata); !streamTitle.empty()) {
        FNewTitle = streamTitle;
    }
    // The first decoded frame fixes the delivered format; garbage never yields one.
    std::vector<float> first;
    // Makes up to 200 Decode calls, each reading at most 64 packets, and stops early at the end of
    // input or when the time budget runs out. FPreroll is still empty here, so Decode reads from
    // the demuxer.
    for (int i = 0; i < 200 && first.empty(); ++i) {
        if (OpenBudgetSpent() || !Decode(first)) {
            break;
        }
    }
    if (first.empty()) {
        return false;
    }
    FPreroll = std::move(first);
    return true;
}

void TFFmpegDecoder::CheckMetadata() {
    AVFormatContext* ctx = FFormat.get();
    // Both update flags are cleared once seen, so each update is reported once. The stream's tags
    // are tried before the container's.
    AVStream* stream = ctx->streams[FStreamIndex];
    const bool updated = (ctx->event_flags & AVFMT_EVENT_FLAG_METADATA_UPDATED) != 0 ||
                         (stream->event_flags & AVSTREAM_EVENT_FLAG_METADATA_UPDATED) != 0;
    if (!updated) {
        return;
    }
    ctx->event_flags &= ~AVFMT_EVENT_FLAG_METADATA_UPDATED;
    stream->event_flags &= ~AVSTREAM_EVENT_FLAG_METADATA_UPDATED;
    std::string title = TitleFrom(stream->metadata);
    if (title.empty()) {
        title = TitleFrom(ctx->metadata);
    }
    if (title.empty()) {
        // An update that leaves both tag sets without artist or title keeps the previous pending
        // title.
        return;
    }
    std::lock_guard lock(FTitleLock);
    FNewTitle = title;
}

// Drains the codec until it needs more input (EAGAIN) or has been flushed (EOF). Every path
// returns true, and damaged frames are skipped.
bool TFFmpegDecoder::ReceiveFrames(std::vector<float>& out) {
    while (true) {
        const int ret = avcodec_receive_frame(FCodec.get(), FFrame.get());
        if (ret == AVERROR(EAGAIN) || ret == AVERROR_EOF) {
            return true;
        }
        if (ret < 0) {
            return true; // a decode error drops the frame only
        }
        AVFrame& frame = *FFrame;
        const auto chans = static_cast<std::uint32_t>(frame.ch_layout.nb_channels);
        // The first received frame fixes the reported rate and a channel count clamped to 1..2.
        // For example, 6 channels report 2 and 1 stays 1. It also builds the resampler for that
        // count at the options' output rate, and later frames with another layout are converted to
        // it.
        if (FFormatInfo.Rate == 0) {
            FFormatInfo.Rate = static_cast<std::uint32_t>(frame.sample_rate);
            FFormatInfo.Chans = std::clamp<std::uint32_t>(chans, 1, 2);
            FResampler = std::make_unique<TResampler>(FOptions.OutRate, FFormatInfo.Chans);
        }
        // extended_data points at every plane, as Convert expects for planar formats. The frame's
        // own rate and channel count are passed each time, so a mid-stream change rebuilds the
        // converter.
        FResampler->Convert(frame.extended_data, frame.nb_samples, frame.format,
                            static_cast<std::uint32_t>(frame.sample_rate), chans, out);
        // Unreferencing the frame lets FFrame receive the next one.
        av_frame_unref(FFrame.get());
    }
}

// Returns null when the open fails; freeing the decoder then frees any FFmpeg state made so far.
std::unique_ptr<IEngineDecoder> OpenFFmpegDecoder(TByteReader reader,
                                                  const TDecoderOptions& options) {
    auto decoder = std::make_unique<TFFmpegDecoder>(options);
    if (!decoder->OpenReader(std::move(reader))) {
        return nullptr;
    }
    return decoder;
}

std::unique_ptr<IEngineDecoder> OpenFFmpegUrl(const std::string& url,
                                              const TDecoderOptions& options, std::int64_t& size) {
    auto decoder = std::make_unique<TFFmpegDecoder>(options);
    if (!decoder->OpenUrl(url)) {
        return nullptr;
    }
    // size is written only on success; after a failure it keeps the caller's value.
    size = decoder->Size();
    return decoder;
}
