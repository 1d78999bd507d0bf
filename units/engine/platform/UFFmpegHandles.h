/*
 * Binds each FFmpeg object type to its matching free or close call so that std::unique_ptr can own
 * it. Each deleter passes FFmpeg the address of its own parameter copy, so the freeing call nulls
 * that copy while the unique_ptr clears its own pointer.
 */
#pragma once

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

// Owners of the FFmpeg objects the engine uses. Each deleter accepts null.

struct TAvioContextFree { // a custom-I/O context and the buffer it owns at the time
    // The buffer is freed through io->buffer rather than the pointer first allocated, because
    // FFmpeg may replace the buffer during reads. avio_context_free itself does not free the
    // buffer.
    void operator()(AVIOContext* io) const {
        if (io != nullptr) {
            av_freep(&io->buffer);
        }
        avio_context_free(&io);
    }
};
// avio_closep also closes the underlying protocol connection, which a custom context does not
// have.
struct TAvioClose { // a context opened with avio_open2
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

using TAvioCustomPtr = std::unique_ptr<AVIOContext, TAvioContextFree>;
using TAvioOpenedPtr = std::unique_ptr<AVIOContext, TAvioClose>;
using TFormatPtr = std::unique_ptr<AVFormatContext, TFormatClose>;
using TCodecPtr = std::unique_ptr<AVCodecContext, TCodecFree>;
using TPacketPtr = std::unique_ptr<AVPacket, TPacketFree>;
using TFramePtr = std::unique_ptr<AVFrame, TFrameFree>;
using TSwrPtr = std::unique_ptr<SwrContext, TSwrFree>;
using TDictPtr = std::unique_ptr<AVDictionary, TDictFree>;
