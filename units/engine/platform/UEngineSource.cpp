/*
 * Wraps FFmpeg for the engine. It provides a demux-and-decode IEngineDecoder over either a
 * TByteReader (through a custom AVIOContext) or a URL, the TByteFifo ring buffer, the thread that
 * runs a caller's Read for TUserReadPump, the libswresample converter TResampler, the ICY-aware
 * HTTP connection, and text tests for playlists and HLS. An opened decoder has already decoded its
 * first audio, which fixes the format and is returned by the first Decode. Title changes are found
 * on the decode thread and handed over under a lock to whichever thread calls TakeTitle.
 */
#include "engine/platform/UEngineSource.h"

#include <algorithm>
#include <cctype>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

namespace {

std::int64_t NowMs() {
    using namespace std::chrono;
    // Uses the steady clock, so deadlines do not move with wall-clock changes; only differences
    // between values mean anything.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::string Lower(std::string_view text) {
    std::string out(text);
    // The character passes through unsigned char because tolower needs a non-negative value for
    // bytes above 127.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

// The path part of an address, lower-cased, without query and fragment.
std::string UrlPath(std::string_view url) {
    // npos when there is no '?' or '#', and substr then keeps the whole text; a query string
    // therefore never hides the extension.
    const auto cut = url.find_first_of("?#");
    return Lower(url.substr(0, cut));
}

bool EndsWith(std::string_view text, std::string_view tail) {
    return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

struct TAvFree {
    void operator()(void* p) const { av_free(p); }
};
struct TAvioClose {
    // Frees the buffer the context holds at that moment, then the context itself; null is
    // tolerated.
    void operator()(AVIOContext* io) const {
        if (io != nullptr)
            av_freep(&io->buffer);
        avio_context_free(&io);
    }
};
// For contexts opened by avio_open2, which own their buffer and protocol handle.
struct TAvioClosep {
    void operator()(AVIOContext* io) const { avio_closep(&io); }
};
struct TFormatClose {
    void operator()(AVFormatContext* c) const { avformat_close_input(&c); }
};
struct TCodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct TPacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct TFrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct TSwrFree {
    void operator()(SwrContext* s) const { swr_free(&s); }
};
struct TDictFree {
    void operator()(AVDictionary* d) const { av_dict_free(&d); }
};

// Reads a string option from the object or its children, such as the HTTP protocol beneath an
// AVIOContext. The value FFmpeg returns is allocated, so it is copied into a std::string and
// freed. Returns nothing on failure or when there is no value.
std::optional<std::string> OptString(void* object, const char* name) {
    std::uint8_t* value = nullptr;
    if (av_opt_get(object, name, AV_OPT_SEARCH_CHILDREN, &value) < 0 || value == nullptr)
        return std::nullopt;
    std::string text(reinterpret_cast<const char*>(value));
    av_free(value);
    return text;
}

// Maps the codec and the demuxer name to the engine's CType. AAC counts as MP4 when the demuxer
// name contains "mp4" and as plain AAC otherwise. Big-endian 16-bit PCM is AIFF only under the
// aiff demuxer, and FLAC inside Ogg has its own type.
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
        return demuxer == "aiff" ? kCTypeAiff : kCTypeWav;
    case AV_CODEC_ID_PCM_S16LE:
    case AV_CODEC_ID_PCM_U8:
    case AV_CODEC_ID_PCM_S24LE:
        return demuxer == "wav" ? kCTypeWavPcm : kCTypeWav;
    default:
        if (demuxer == "asf" && par.codec_id == AV_CODEC_ID_MP3)
            return kCTypeWmaMp3;
        return kCTypeUnknown;
    }
}

// Joins the two as "Artist - Title". Either one alone is returned as it is, neither gives an empty
// string, and empty values count as absent.
std::string TitleFrom(const AVDictionary* dict) {
    const AVDictionaryEntry* artist = av_dict_get(dict, "artist", nullptr, 0);
    const AVDictionaryEntry* title = av_dict_get(dict, "title", nullptr, 0);
    std::string text;
    if (artist != nullptr && artist->value[0] != '\0')
        text = artist->value;
    if (title != nullptr && title->value[0] != '\0')
        text = text.empty() ? std::string(title->value) : text + " - " + title->value;
    return text;
}

// FFmpeg decoder of one stream. Opening demuxes and decodes up to the first audio frame, keeps
// those samples in FPreroll and fixes FFormatInfo from that frame; Decode returns the preroll
// first and only then reads packets. The interrupt's deadline is armed only for URL input, because
// a reader bounds its own waits.
class TFFmpegDecoder final : public IEngineDecoder {
public:
    explicit TFFmpegDecoder(const TDecoderOptions& options) : FOptions(options) {}

    // Custom input: the demuxer reads through ReadPacket.
    bool OpenReader(TByteReader reader) {
        FReader = std::move(reader);
        // The buffer is handed to avio_alloc_context, after which FIo's deleter frees it; it is
        // freed by hand only when the context could not be made.
        constexpr int kBufferSize = 16384;
        auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBufferSize));
        if (buffer == nullptr)
            return false;
        FIo.reset(avio_alloc_context(buffer, kBufferSize, 0, this, &TFFmpegDecoder::ReadPacket,
                                     nullptr, nullptr));
        if (!FIo) {
            av_free(buffer);
            return false;
        }
        // Not seekable: the reader delivers a stream, so the demuxer must not try to seek back.
        FIo->seekable = 0;
        AVFormatContext* ctx = avformat_alloc_context();
        if (ctx == nullptr)
            return false;
        ctx->pb = FIo.get();
        // Custom IO stops avformat_close_input from closing pb, which FIo owns; this is why FIo
        // must outlive FFormat.
        ctx->flags |= AVFMT_FLAG_CUSTOM_IO;
        return OpenInput(ctx, FOptions.Name.c_str());
    }

    bool OpenUrl(const std::string& url) {
        AVFormatContext* ctx = avformat_alloc_context();
        if (ctx == nullptr)
            return false;
        return OpenInput(ctx, url.c_str());
    }

    std::int64_t Size() const {
        // -1 without an open format or pb; avio_size itself can also return a negative error for
        // streams.
        return FFormat && FFormat->pb != nullptr ? avio_size(FFormat->pb) : -1;
    }

    bool Decode(std::vector<float>& out) override {
        // The frames decoded while opening are returned first, alone, so the first call reads no
        // input.
        if (!FPreroll.empty()) {
            out.insert(out.end(), FPreroll.begin(), FPreroll.end());
            FPreroll.clear();
            return true;
        }
        if (FEnded)
            return false;
        // Up to 64 packets per call. Packets of other streams and damaged ones are skipped, and a
        // packet may not yet yield a frame; after 64 without output the call returns true with
        // nothing added, and the caller simply calls again.
        for (int attempt = 0; attempt < 64; ++attempt) {
            ArmTimeout();
            const int ret = av_read_frame(FFormat.get(), FPacket.get());
            Disarm();
            if (ret < 0) {
                // End, stall or failure: drain what the decoder holds, then report the end.
                avcodec_send_packet(FCodec.get(), nullptr);
                ReceiveFrames(out);
                FEnded = true;
                // True when the drain produced samples, so they are still delivered; the next call
                // then returns false through FEnded.
                return !out.empty();
            }
            CheckMetadata();
            // Packets of discarded streams can still arrive and are dropped here.
            if (FPacket->stream_index != FStreamIndex) {
                av_packet_unref(FPacket.get());
                continue;
            }
            const int sent = avcodec_send_packet(FCodec.get(), FPacket.get());
            av_packet_unref(FPacket.get());
            // EAGAIN does not count as damage, and in that case the frames below are received as
            // usual.
            if (sent < 0 && sent != AVERROR(EAGAIN)) {
                ++FBadPackets; // damaged data: skip the packet, keep going
                continue;
            }
            const std::size_t before = out.size();
            if (!ReceiveFrames(out))
                return false;
            if (out.size() > before)
                return true;
        }
        return true;
    }

    TDecodedFormat Format() const override { return FFormatInfo; }

    std::optional<std::string> TakeTitle() override {
        std::lock_guard lock(FTitleLock);
        // A moved-from optional stays engaged, holding an empty string, so reset is needed for the
        // next call to return nothing.
        auto title = std::move(FNewTitle);
        FNewTitle.reset();
        return title;
    }

    std::uint64_t BytesConsumed() const override { return FConsumed.load(); }
    std::uint32_t BitRate() const override {
        // Clamped to 0..100000000, so a negative or huge codec value fits the unsigned 32-bit
        // result.
        const std::int64_t rate = FCodec ? std::max<std::int64_t>(FCodec->bit_rate, 0) : 0;
        return static_cast<std::uint32_t>(std::min<std::int64_t>(rate, 100000000));
    }

private:
    // The AVIO read callback. Positive counts pass through and add to FConsumed; a 0 from the
    // reader becomes AVERROR_EOF, and an error or abort becomes AVERROR_EXIT, which stops the
    // demuxer.
    static int ReadPacket(void* opaque, std::uint8_t* buffer, int size) {
        auto* self = static_cast<TFFmpegDecoder*>(opaque);
        const std::int32_t got =
            self->FReader(std::span<std::uint8_t>(buffer, static_cast<std::size_t>(size)));
        if (got > 0) {
            self->FConsumed += static_cast<std::uint64_t>(got);
            return got;
        }
        return got == 0 ? AVERROR_EOF : AVERROR_EXIT;
    }

    // Only URL input arms the deadline. With a reader, the reader has its own time-out, and an
    // abort still stops FFmpeg through the interrupt callback.
    void ArmTimeout() {
        if (FOptions.Interrupt != nullptr && FReader == nullptr)
            FOptions.Interrupt->Arm(FOptions.Timeout);
    }
    void Disarm() {
        if (FOptions.Interrupt != nullptr && FReader == nullptr)
            FOptions.Interrupt->Disarm();
    }

    // Owns ctx from here on: avformat_open_input frees it on failure, and FFormat takes it on
    // success.
    bool OpenInput(AVFormatContext* ctx, const char* name) {
        if (FOptions.Interrupt != nullptr)
            ctx->interrupt_callback = {&TInterrupt::Callback, FOptions.Interrupt};
        // Probing is capped at 64 KiB and 0.5 s of stream (max_analyze_duration is in
        // microseconds), which keeps the opening of a live stream short.
        ctx->probesize = 64 * 1024;
        ctx->max_analyze_duration = 500000;
        AVDictionary* rawOpts = nullptr;
        // rw_timeout is given in microseconds: 2000 ms becomes "2000000".
        const auto timeoutUs = std::to_string(FOptions.Timeout.count() * 1000);
        av_dict_set(&rawOpts, "rw_timeout", timeoutUs.c_str(), 0);
        av_dict_set(&rawOpts, "tls_verify", "1", 0);
        std::unique_ptr<AVDictionary, TDictFree> opts(rawOpts);
        // An unknown hint name also yields null, and probing then detects the format.
        const AVInputFormat* format = FOptions.FormatHint.empty()
                                          ? nullptr
                                          : av_find_input_format(FOptions.FormatHint.c_str());
        ArmTimeout();
        AVDictionary* optsPtr = opts.release();
        // avformat_open_input replaces optsPtr with the options it did not use, which are freed
        // straight after.
        const int opened = avformat_open_input(&ctx, name, format, &optsPtr);
        av_dict_free(&optsPtr);
        Disarm();
        if (opened < 0)
            return false; // ctx was freed by FFmpeg
        FFormat.reset(ctx);
        const AVCodec* codec = nullptr;
        // First tries without avformat_find_stream_info, which reads more data; that call is made
        // only when no audio stream is known yet.
        FStreamIndex = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        if (FStreamIndex < 0) {
            ArmTimeout();
            const int found = avformat_find_stream_info(ctx, nullptr);
            Disarm();
            if (found < 0)
                return false;
            FStreamIndex = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
        }
        if (FStreamIndex < 0 || codec == nullptr)
            return false;
        // The other streams are set to discard, so the demuxer drops their packets early.
        for (unsigned i = 0; i < ctx->nb_streams; ++i)
            if (static_cast<int>(i) != FStreamIndex)
                ctx->streams[i]->discard = AVDISCARD_ALL;
        AVStream* stream = ctx->streams[FStreamIndex];
        FCodec.reset(avcodec_alloc_context3(codec));
        if (!FCodec || avcodec_parameters_to_context(FCodec.get(), stream->codecpar) < 0)
            return false;
        FCodec->pkt_timebase = stream->time_base;
        if (avcodec_open2(FCodec.get(), codec, nullptr) < 0)
            return false;
        FPacket.reset(av_packet_alloc());
        FFrame.reset(av_frame_alloc());
        if (!FPacket || !FFrame)
            return false;
        FFormatInfo.CType = CTypeFor(*stream->codecpar, *ctx);
        FFormatInfo.OrigRes = static_cast<std::uint32_t>(stream->codecpar->bits_per_raw_sample);
        // At open the container's title wins over the stream's; CheckMetadata later prefers the
        // stream's.
        if (const std::string title = TitleFrom(ctx->metadata); !title.empty())
            FNewTitle = title;
        else if (const std::string streamTitle = TitleFrom(stream->metadata); !streamTitle.empty())
            FNewTitle = streamTitle;
        // The first decoded frame fixes the delivered format; garbage never yields one.
        std::vector<float> first;
        // At most 200 Decode calls of up to 64 packets each; a Decode that returns false (end of
        // input) stops early. FPreroll is still empty here, so each call reads packets.
        for (int i = 0; i < 200 && first.empty(); ++i)
            if (!Decode(first))
                break;
        if (first.empty())
            return false;
        FPreroll = std::move(first);
        return true;
    }

    void CheckMetadata() {
        AVFormatContext* ctx = FFormat.get();
        AVStream* stream = ctx->streams[FStreamIndex];
        // The demuxer sets these flags when metadata changes inside the stream; they are cleared
        // here so each update is taken once.
        const bool updated = (ctx->event_flags & AVFMT_EVENT_FLAG_METADATA_UPDATED) != 0 ||
                             (stream->event_flags & AVSTREAM_EVENT_FLAG_METADATA_UPDATED) != 0;
        if (!updated)
            return;
        ctx->event_flags &= ~AVFMT_EVENT_FLAG_METADATA_UPDATED;
        stream->event_flags &= ~AVSTREAM_EVENT_FLAG_METADATA_UPDATED;
        std::string title = TitleFrom(stream->metadata);
        if (title.empty())
            title = TitleFrom(ctx->metadata);
        if (title.empty())
            return;
        // Written on the decode thread under FTitleLock, because TakeTitle may read from any
        // thread.
        std::lock_guard lock(FTitleLock);
        FNewTitle = title;
    }

    bool ReceiveFrames(std::vector<float>& out) {
        while (true) {
            // Drains every frame the decoder has ready: EAGAIN means it wants more input, and EOF
            // that a drain has finished.
            const int ret = avcodec_receive_frame(FCodec.get(), FFrame.get());
            if (ret == AVERROR(EAGAIN))
                return true;
            if (ret == AVERROR_EOF)
                return true;
            if (ret < 0)
                return true; // a decode error drops the frame only
            AVFrame& frame = *FFrame;
            const auto chans = static_cast<std::uint32_t>(frame.ch_layout.nb_channels);
            // The first frame fixes the delivered rate and the channel count, clamped to 1..2;
            // later frames of another shape are converted to that count by the resampler.
            if (FFormatInfo.Rate == 0) {
                FFormatInfo.Rate = static_cast<std::uint32_t>(frame.sample_rate);
                FFormatInfo.Chans = std::clamp<std::uint32_t>(chans, 1, 2);
                FResampler = std::make_unique<TResampler>(FOptions.OutRate, FFormatInfo.Chans);
            }
            // Converts at the frame's own rate, format and channel count to FOptions.OutRate with
            // FFormatInfo.Chans channels, appending to out.
            FResampler->Convert(frame.extended_data, frame.nb_samples, frame.format,
                                static_cast<std::uint32_t>(frame.sample_rate), chans, out);
            av_frame_unref(FFrame.get());
        }
    }

    TDecoderOptions FOptions;
    TByteReader FReader;
    std::unique_ptr<AVIOContext, TAvioClose> FIo; // declared before FFormat: freed after it
    std::unique_ptr<AVFormatContext, TFormatClose> FFormat;
    std::unique_ptr<AVCodecContext, TCodecFree> FCodec;
    std::unique_ptr<AVPacket, TPacketFree> FPacket;
    std::unique_ptr<AVFrame, TFrameFree> FFrame;
    std::unique_ptr<TResampler> FResampler;
    int FStreamIndex = -1;
    TDecodedFormat FFormatInfo;
    std::vector<float> FPreroll;
    bool FEnded = false;
    std::uint64_t FBadPackets = 0;
    std::atomic<std::uint64_t> FConsumed{0};
    std::mutex FTitleLock;
    std::optional<std::string> FNewTitle;
};

} // namespace

// Appends all of data, or returns false when aborted. A blocking write waits for the reader
// whenever the fifo holds FCapacity bytes; a non-blocking one grows past FCapacity up to
// kHardLimit and fails there. The ring grows on demand, copying the live bytes in order to its
// start.
bool TByteFifo::Write(std::span<const std::uint8_t> data, bool block) {
    std::unique_lock lock(FLock);
    std::size_t done = 0;
    while (done < data.size()) {
        if (FAborted)
            return false;
        // SetCapacity can lower FCapacity below FSize, so room is computed without unsigned
        // underflow.
        std::size_t room = FCapacity > FSize ? FCapacity - FSize : 0;
        if (room == 0) {
            if (block) {
                FChanged.wait(lock);
                continue;
            }
            if (FSize >= kHardLimit)
                return false; // the reader is gone or stuck: drop rather than grow without end
            // Example: with FSize equal to FCapacity and 10 bytes left to write, min(10,
            // kHardLimit - FSize) bytes go in beyond the capacity.
            room = std::min(data.size() - done, kHardLimit - FSize);
        }
        const std::size_t n = std::min(room, data.size() - done);
        // Example: FCapacity 65536, a 4096-byte ring, FHead 4000, FSize 200 and 4000 bytes to
        // write. Then n = 4000, and 4200 exceeds 4096, so the new ring has max(4200, 65536) =
        // 65536 bytes, the 200 live bytes sit at 0..199, and FHead is 0.
        if (FRing.size() < FSize + n) {
            // Grow and unwrap.
            std::vector<std::uint8_t> bigger(
                std::max(FSize + n, std::max<std::size_t>(FCapacity, 4096)));
            for (std::size_t i = 0; i < FSize; ++i)
                bigger[i] = FRing[(FHead + i) % FRing.size()];
            FRing = std::move(bigger);
            FHead = 0;
        }
        for (std::size_t i = 0; i < n; ++i)
            FRing[(FHead + FSize + i) % FRing.size()] = data[done + i];
        FSize += n;
        FTotal += n;
        done += n;
        // Wakes a reader that waits for bytes as well as any blocked writer.
        FChanged.notify_all();
    }
    return true;
}

// Waits up to `wait` for bytes, the end or an abort. Returns 0 on time-out, -1 when aborted or at
// the end with nothing left, and otherwise up to buffer.size() bytes. Bytes still queued are
// handed out after SetEof, but an abort wins even over queued bytes.
std::int32_t TByteFifo::Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait) {
    std::unique_lock lock(FLock);
    if (!FChanged.wait_for(lock, wait, [&] { return FAborted || FSize > 0 || FEof; }))
        return 0;
    if (FAborted || FSize == 0)
        return FSize == 0 && !FAborted && !FEof ? 0 : -1;
    const std::size_t n = std::min(buffer.size(), FSize);
    for (std::size_t i = 0; i < n; ++i)
        buffer[i] = FRing[(FHead + i) % FRing.size()];
    // FSize > 0 here, so the ring is not empty and the modulo never divides by zero.
    FHead = (FHead + n) % FRing.size();
    FSize -= n;
    FChanged.notify_all();
    return static_cast<std::int32_t>(n);
}

void TByteFifo::SetEof() {
    std::lock_guard lock(FLock);
    FEof = true;
    FChanged.notify_all();
}

void TByteFifo::Abort() {
    std::lock_guard lock(FLock);
    FAborted = true;
    FChanged.notify_all();
}

void TByteFifo::SetCapacity(std::size_t capacity) {
    std::lock_guard lock(FLock);
    // The notify lets a writer blocked on a full fifo check the room again after the limit is
    // raised.
    FCapacity = capacity;
    FChanged.notify_all();
}

std::size_t TByteFifo::Size() const {
    std::lock_guard lock(FLock);
    return FSize;
}

std::size_t TByteFifo::Capacity() const {
    std::lock_guard lock(FLock);
    return FCapacity;
}

std::uint64_t TByteFifo::TotalWritten() const {
    std::lock_guard lock(FLock);
    return FTotal;
}

// State shared by the pump and its thread, owned jointly through shared_ptr so a detached thread
// can outlive the pump. One Read runs at a time: Read sets Wanted, and the thread runs the
// caller's Read into a kPiece buffer, stores the bytes or the 0/-1 result, and sets Finished. Take
// then hands the result out over one or more calls.
struct TUserReadPump::TShared {
    TRead Read;
    std::mutex Lock;
    std::condition_variable Changed;
    bool Wanted = false;            // a Read is requested or running
    bool Finished = false;          // a Read returned since its result was last taken
    std::int32_t Result = 0;        // that Read's result when it brought no bytes: 0 or -1
    std::vector<std::uint8_t> Data; // bytes read, not yet taken
    bool Aborted = false;
    bool Exited = false;

    // Waits for a request, then runs the caller's Read outside the lock so that
    // TUserReadPump::Read can time out meanwhile, and publishes the result. Ends on abort and sets
    // Exited for the destructor.
    static void Run(const std::shared_ptr<TShared>& self) {
        std::vector<std::uint8_t> piece(kPiece);
        while (true) {
            {
                std::unique_lock lock(self->Lock);
                self->Changed.wait(lock, [&] { return self->Wanted || self->Aborted; });
                if (self->Aborted)
                    break;
            }
            std::int32_t got = -1;
            try {
                got = self->Read(piece);
            } catch (...) {
                // A throwing Read counts as a failed one.
            }
            std::lock_guard lock(self->Lock);
            // A Read that claims more than the piece size is clamped to it, so the copy stays
            // inside piece.
            got = std::min<std::int32_t>(got, static_cast<std::int32_t>(piece.size()));
            if (got > 0)
                self->Data.insert(self->Data.end(), piece.begin(), piece.begin() + got);
            else
                self->Result = got < 0 ? -1 : 0;
            self->Finished = true;
            self->Wanted = false;
            self->Changed.notify_all();
        }
        std::lock_guard lock(self->Lock);
        self->Exited = true;
        self->Changed.notify_all();
    }

    // Lock held. Hands out what the last Read brought.
    std::int32_t Take(std::span<std::uint8_t> buffer) {
        // Example: with 3000 bytes stored and a 1024-byte buffer, calls return 1024, 1024 and 952.
        // Finished clears only after the last of them, so no new Read starts until all bytes are
        // taken. With no bytes, the stored 0 or -1 is returned once.
        if (!Data.empty()) {
            const std::size_t n = std::min(buffer.size(), Data.size());
            std::copy_n(Data.begin(), n, buffer.begin());
            Data.erase(Data.begin(), Data.begin() + static_cast<std::ptrdiff_t>(n));
            if (Data.empty())
                Finished = false;
            return static_cast<std::int32_t>(n);
        }
        Finished = false;
        return Result;
    }
};

TUserReadPump::TUserReadPump(TRead read, std::chrono::milliseconds linger)
    : FShared(std::make_shared<TShared>()), FLinger(linger) {
    FShared->Read = std::move(read);
    // The thread holds its own copy of the shared_ptr, so the shared state lives as long as either
    // side does.
    FThread = std::thread([shared = FShared] { TShared::Run(shared); });
}

TUserReadPump::~TUserReadPump() {
    Abort();
    bool exited = false;
    {
        std::unique_lock lock(FShared->Lock);
        // Waits at most FLinger for the thread to see the abort; a Read still blocked in the
        // caller's code keeps the thread from exiting.
        exited = FShared->Changed.wait_for(lock, FLinger, [&] { return FShared->Exited; });
    }
    // A Read that ignores Close must not hold whoever frees the stream: the thread keeps the
    // shared state alive and ends on its own once that Read returns.
    if (exited)
        FThread.join();
    else
        FThread.detach();
}

std::int32_t TUserReadPump::Read(std::span<std::uint8_t> buffer, std::chrono::milliseconds wait) {
    if (buffer.empty())
        return 0;
    TShared& shared = *FShared;
    std::unique_lock lock(shared.Lock);
    if (shared.Aborted)
        return -1;
    // The bytes or result of a finished Read are served before any new Read is requested.
    if (shared.Finished)
        return shared.Take(buffer);
    if (!shared.Wanted) {
        shared.Wanted = true;
        shared.Changed.notify_all();
    }
    if (!shared.Changed.wait_for(lock, wait, [&] { return shared.Finished || shared.Aborted; }))
        return 0; // the Read goes on; its bytes wait for the next call
    if (shared.Aborted)
        return -1;
    return shared.Take(buffer);
}

void TUserReadPump::Abort() {
    std::lock_guard lock(FShared->Lock);
    FShared->Aborted = true;
    FShared->Changed.notify_all();
}

void TInterrupt::Arm(std::chrono::milliseconds timeout) {
    DeadlineMs = NowMs() + timeout.count();
}

bool TInterrupt::Interrupted() const {
    if (Aborted.load())
        return true;
    // A zero deadline means disarmed, and then only an abort interrupts.
    const std::int64_t deadline = DeadlineMs.load();
    return deadline != 0 && NowMs() > deadline;
}

int TInterrupt::Callback(void* self) {
    return static_cast<TInterrupt*>(self)->Interrupted() ? 1 : 0;
}

// Converter state: the target rate and channel count, and the input shape the SwrContext was built
// for. InFormat -1 and a zero rate force a build on the first Convert.
struct TResampler::TImpl {
    std::uint32_t OutRate, OutChans;
    std::unique_ptr<SwrContext, TSwrFree> Swr;
    int InFormat = -1;
    std::uint32_t InRate = 0, InChans = 0;
};

TResampler::TResampler(std::uint32_t outRate, std::uint32_t outChans)
    : FImpl(std::make_unique<TImpl>(TImpl{outRate, outChans, nullptr})) {}
TResampler::~TResampler() = default;

bool TResampler::Convert(const std::uint8_t* const* planes, int frames, int format,
                         std::uint32_t rate, std::uint32_t chans, std::vector<float>& out) {
    TImpl& impl = *FImpl;
    // Empty or shapeless input converts nothing and reports false.
    if (frames <= 0 || rate == 0 || chans == 0)
        return false;
    if (!impl.Swr || impl.InFormat != format || impl.InRate != rate || impl.InChans != chans) {
        // A format change mid-stream (chained Ogg, a new MP3 rate) rebuilds the converter.
        AVChannelLayout inLayout{};
        AVChannelLayout outLayout{};
        // Default layouts by count: 1 is mono and 2 is stereo, so a 6-channel input bound for 2
        // outputs is downmixed by libswresample.
        av_channel_layout_default(&inLayout, static_cast<int>(chans));
        av_channel_layout_default(&outLayout, static_cast<int>(impl.OutChans));
        SwrContext* swr = nullptr;
        const int made = swr_alloc_set_opts2(
            &swr, &outLayout, AV_SAMPLE_FMT_FLT, static_cast<int>(impl.OutRate), &inLayout,
            static_cast<AVSampleFormat>(format), static_cast<int>(rate), 0, nullptr);
        av_channel_layout_uninit(&inLayout);
        av_channel_layout_uninit(&outLayout);
        // Swr owns the context even when allocation or initialisation fails, so it is freed on
        // every path.
        impl.Swr.reset(swr);
        if (made < 0 || swr_init(swr) < 0) {
            impl.Swr.reset();
            return false;
        }
        impl.InFormat = format;
        impl.InRate = rate;
        impl.InChans = chans;
    }
    // An upper bound of output frames for this input plus any samples buffered inside; 1152 frames
    // going from 44100 to 48000 Hz give about 1254 plus that delay.
    const int room = swr_get_out_samples(impl.Swr.get(), frames);
    if (room <= 0)
        return true;
    const std::size_t before = out.size();
    // out is sized for the bound and then cut to the frames actually made; the floats are
    // interleaved, so one plane pointer at the end of out is enough.
    out.resize(before + static_cast<std::size_t>(room) * impl.OutChans);
    auto* target = reinterpret_cast<std::uint8_t*>(out.data() + before);
    const int made = swr_convert(impl.Swr.get(), &target, room,
                                 const_cast<const std::uint8_t**>(planes), frames);
    out.resize(before + static_cast<std::size_t>(std::max(made, 0)) * impl.OutChans);
    return made >= 0;
}

std::unique_ptr<IEngineDecoder> OpenFFmpegDecoder(TByteReader reader,
                                                  const TDecoderOptions& options) {
    auto decoder = std::make_unique<TFFmpegDecoder>(options);
    if (!decoder->OpenReader(std::move(reader)))
        return nullptr;
    return decoder;
}

// size is set only on success, to the length avio_size reports, or -1 without a pb.
std::unique_ptr<IEngineDecoder> OpenFFmpegUrl(const std::string& url,
                                              const TDecoderOptions& options, std::int64_t& size) {
    auto decoder = std::make_unique<TFFmpegDecoder>(options);
    if (!decoder->OpenUrl(url))
        return nullptr;
    size = decoder->Size();
    return decoder;
}

// Io is the HTTP(S) AVIO context, and LastMeta is the last ICY packet handed out, so that only
// changes are reported.
struct TNetConnection::TImpl {
    std::unique_ptr<AVIOContext, TAvioClosep> Io;
    TInterrupt* Interrupt = nullptr;
    std::chrono::milliseconds Timeout{2000};
    std::string LastMeta;
};

TNetConnection::~TNetConnection() = default;

std::unique_ptr<TNetConnection> TNetConnection::Open(const std::string& url, TInterrupt& interrupt,
                                                     std::chrono::milliseconds timeout) {
    // The scheme is the text before the first colon, lower-cased; anything other than http or
    // https is refused before FFmpeg sees it.
    const std::string scheme = Lower(url.substr(0, url.find(':')));
    if (scheme != "http" && scheme != "https")
        return nullptr;
    AVDictionary* opts = nullptr;
    const auto timeoutUs = std::to_string(timeout.count() * 1000);
    // icy=1 asks the server for in-band ICY metadata, which FFmpeg's HTTP protocol strips from the
    // data and exposes as icy_metadata_packet.
    av_dict_set(&opts, "icy", "1", 0);
    av_dict_set(&opts, "rw_timeout", timeoutUs.c_str(), 0);
    // Both time-outs are given in microseconds, computed the same way as for rw_timeout.
    av_dict_set(&opts, "timeout", timeoutUs.c_str(), 0);
    av_dict_set(&opts, "tls_verify", "1", 0);
    av_dict_set(&opts, "seekable", "0", 0);
    av_dict_set(&opts, "user_agent", "Tunelark/1.0", 0);
    AVIOInterruptCB callback{&TInterrupt::Callback, &interrupt};
    AVIOContext* io = nullptr;
    // The interrupt's deadline also bounds the whole open.
    interrupt.Arm(timeout);
    const int opened = avio_open2(&io, url.c_str(), AVIO_FLAG_READ, &callback, &opts);
    interrupt.Disarm();
    av_dict_free(&opts);
    if (opened < 0 || io == nullptr)
        return nullptr;
    std::unique_ptr<TNetConnection> connection(new TNetConnection());
    connection->FImpl = std::make_unique<TImpl>();
    connection->FImpl->Io.reset(io);
    connection->FImpl->Interrupt = &interrupt;
    connection->FImpl->Timeout = timeout;
    return connection;
}

std::int32_t TNetConnection::Read(std::span<std::uint8_t> buffer) {
    TImpl& impl = *FImpl;
    impl.Interrupt->Arm(impl.Timeout);
    // avio_read_partial returns what one underlying read brings rather than filling the buffer, so
    // data flows on as it arrives.
    const int got =
        avio_read_partial(impl.Io.get(), buffer.data(), static_cast<int>(buffer.size()));
    impl.Interrupt->Disarm();
    if (got > 0)
        return got;
    // The end of the data or no data maps to 0, and any other error to -1.
    return got == AVERROR_EOF || got == 0 ? 0 : -1;
}

std::optional<std::string> TNetConnection::TakeMetadata() {
    auto packet = OptString(FImpl->Io.get(), "icy_metadata_packet");
    // Returns a packet only when it differs from the last one returned; empty packets are ignored.
    if (!packet || packet->empty() || *packet == FImpl->LastMeta)
        return std::nullopt;
    FImpl->LastMeta = *packet;
    return packet;
}

std::string TNetConnection::MimeType() const {
    return OptString(FImpl->Io.get(), "mime_type").value_or("");
}

std::string TNetConnection::IcyHeaders() const {
    return OptString(FImpl->Io.get(), "icy_metadata_headers").value_or("");
}

std::string TNetConnection::Location() const {
    return OptString(FImpl->Io.get(), "location").value_or("");
}

// Extracts stream addresses from PLS, M3U or ASX text. Candidates are trimmed of whitespace, and
// only those starting with http, https, mms, mmsh or rtsp are kept; for example, a PLS line
// "File1= <address> " yields the trimmed address.
std::vector<std::string> ParsePlaylist(std::string_view text) {
    std::vector<std::string> entries;
    auto accept = [&](std::string_view candidate) {
        while (!candidate.empty() && std::isspace(static_cast<unsigned char>(candidate.back())))
            candidate.remove_suffix(1);
        while (!candidate.empty() && std::isspace(static_cast<unsigned char>(candidate.front())))
            candidate.remove_prefix(1);
        const std::string lower = Lower(candidate.substr(0, 8));
        for (const char* scheme : {"http://", "https://", "mms://", "mmsh://", "rtsp://"})
            if (lower.rfind(scheme, 0) == 0) {
                entries.emplace_back(candidate);
                return;
            }
    };
    const std::string lowerText = Lower(text);
    // The search runs on the lower-cased copy but extracts from the original text; the offsets
    // match because lower-casing keeps the length.
    if (lowerText.find("<asx") != std::string::npos) {
        // ASX: every href="…" of a ref element.
        std::size_t at = 0;
        while ((at = lowerText.find("href", at)) != std::string::npos) {
            const std::size_t open = lowerText.find('"', at);
            if (open == std::string::npos)
                break;
            const std::size_t close = lowerText.find('"', open + 1);
            if (close == std::string::npos)
                break;
            accept(text.substr(open + 1, close - open - 1));
            // The scan continues after the closing quote, and an unterminated quote ends it.
            at = close;
        }
        return entries;
    }
    std::size_t start = 0;
    while (start < text.size()) {
        // Both CR and LF end a line, so a CRLF pair only yields an empty line, which is skipped.
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(start, end - start);
        start = end + 1;
        if (line.empty() || line.front() == '#')
            continue;
        const std::string lower = Lower(line);
        // PLS entries: a line starting with "file" gives its value after '='. Other keys such as
        // Title1= fail the scheme test in accept and are dropped.
        if (lower.rfind("file", 0) == 0) {
            const auto eq = line.find('=');
            if (eq != std::string_view::npos)
                accept(line.substr(eq + 1));
            continue;
        }
        // M3U: a plain line is taken whole when it starts with an accepted scheme.
        accept(line);
    }
    return entries;
}

// A .m3u8 path always counts as HLS. Otherwise the mime or the start of head must mark an M3U, and
// head must also contain an #EXT-X- tag.
bool LooksLikeHls(std::string_view mime, std::string_view url, std::span<const std::uint8_t> head) {
    // head is viewed as text without a copy, and the tags below match case-sensitively.
    const std::string_view text(reinterpret_cast<const char*>(head.data()), head.size());
    if (EndsWith(UrlPath(url), ".m3u8"))
        return true;
    const std::string lowerMime = Lower(mime);
    return (lowerMime.find("mpegurl") != std::string::npos || text.rfind("#EXTM3U", 0) == 0) &&
           text.find("#EXT-X-") != std::string_view::npos;
}

bool LooksLikePlaylist(std::string_view mime, std::string_view url,
                       std::span<const std::uint8_t> head) {
    // HLS is excluded first, so an .m3u8 address or an M3U with #EXT-X- tags never counts as a
    // playlist, even though its mime or text would match below.
    if (LooksLikeHls(mime, url, head))
        return false;
    const std::string lowerMime = Lower(mime);
    for (const char* type : {"scpls", "mpegurl", "x-ms-asx", "x-ms-wax", "x-ms-wvx"})
        if (lowerMime.find(type) != std::string::npos)
            return true;
    const std::string path = UrlPath(url);
    for (const char* ext : {".pls", ".m3u", ".asx", ".wax"})
        if (EndsWith(path, ext))
            return true;
    // Only the first 64 bytes of head are inspected; a body that starts with an address counts as
    // a playlist too.
    const std::string text = Lower(std::string_view(reinterpret_cast<const char*>(head.data()),
                                                    std::min<std::size_t>(head.size(), 64)));
    return text.rfind("[playlist]", 0) == 0 || text.rfind("#extm3u", 0) == 0 ||
           text.rfind("<asx", 0) == 0 || text.rfind("http://", 0) == 0 ||
           text.rfind("https://", 0) == 0;
}

// Maps a content type to a demuxer name by substring, in order: "audio/aacp" gives aac and
// "application/ogg" gives ogg. Returns an empty string when nothing matches.
std::string FormatForMime(std::string_view mime) {
    const std::string lower = Lower(mime);
    if (lower.find("audio/mpeg") != std::string::npos ||
        lower.find("audio/mp3") != std::string::npos)
        return "mp3";
    if (lower.find("aac") != std::string::npos)
        return "aac";
    if (lower.find("ogg") != std::string::npos || lower.find("opus") != std::string::npos)
        return "ogg";
    if (lower.find("flac") != std::string::npos)
        return "flac";
    return "";
}
