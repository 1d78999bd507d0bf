#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/UAudioEngine.h"

// The parts of the engine behind IAudioEngine and the rules between them. Callers of the
// engine see only UAudioEngine.h; this header is for the engine's own pieces.
//
// Threads of one channel (TEngineChannel):
// - API threads (any caller of IAudioEngine) create, configure, query and free channels.
// - The network thread (web streams only) reads the connection into the channel's byte FIFO,
//   runs the caller's download callback and picks up ICY titles. It may block up to the
//   network time-out; TInterrupt and TByteFifo::Abort end it early.
// - The decode thread pulls from the decoder and fills the PCM ring. It is the only caller of
//   the decoder once the channel has started.
// - The output thread of the device calls Mix, which runs the effects on the frames it is about
//   to play (so an effect change is heard at once). It never waits for the other two threads and
//   never runs a caller's callback: the end of a stream and auto-free are posted to the
//   engine's event thread.
// - The engine's event thread runs syncs, auto-free and the final release (join) of freed
//   channels, so neither the output thread nor the caller of a free waits for them.

// A blocking byte reader: >0 bytes, 0 = end of data, <0 = error or aborted. Called by one
// thread at a time (the opener, then the decode thread); it must return within the network
// time-out or when the channel is aborted.
using TByteReader = std::function<std::int32_t(std::span<std::uint8_t>)>;

struct TDecodedFormat {
    std::uint32_t Rate = 0;  // source sample rate, Hz
    std::uint32_t Chans = 0; // channels delivered (1 or 2)
    std::uint32_t CType = kCTypeUnknown;
    std::uint32_t OrigRes = 0; // bits per source sample, 0 when not known
};

// A decoder of one stream. Created and opened on the API thread (opening decodes the first
// frames, so a decoder that exists has a known format), then driven only by the channel's
// decode thread. TakeTitle, BytesConsumed and BitRate may be called from any thread.
// A decoder never calls back into the channel and never waits longer than its reader does.
class IEngineDecoder {
public:
    virtual ~IEngineDecoder() = default;
    // Decode thread. Decodes a little more: appends interleaved float frames at the output
    // rate with Format().Chans channels. False at the end of the stream (or a fatal error).
    [[nodiscard]] virtual bool Decode(std::vector<float>& out) = 0;
    // Fixed once the decoder is open.
    [[nodiscard]] virtual TDecodedFormat Format() const = 0;
    // "Artist - Title" (or the title) when a new title comment arrived since the last call.
    [[nodiscard]] virtual std::optional<std::string> TakeTitle() = 0;
    // Encoded bytes consumed so far.
    [[nodiscard]] virtual std::uint64_t BytesConsumed() const = 0;
    // Nominal bit rate in bits/s, 0 when unknown.
    [[nodiscard]] virtual std::uint32_t BitRate() const = 0;
};

// The mixer of a device: fills `stereo` (interleaved float frames at the device rate, zeroed
// by the caller) on the device's output thread. It must return at once with the whole span
// filled (silence where nothing plays), must not wait on a lock that is held across network
// I/O or decoding, and must not run callbacks of the engine's users.
using TMixProc = std::function<void(std::span<float> stereo)>;
// Receives a copy of everything the "No sound" device plays (tests check pitch and level), on
// that device's output thread, after the mixer has filled the block.
using TCaptureSink = std::function<void(std::span<const float> stereo, std::uint32_t rate)>;

// A playback device. Its output thread starts in the opener and calls the TMixProc until the
// device is destroyed; destruction stops and joins that thread, so the mixer's state must
// outlive the device.
class IEngineOutput {
public:
    virtual ~IEngineOutput() = default;
    [[nodiscard]] virtual std::uint32_t Rate() const = 0;
};
