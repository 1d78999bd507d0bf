#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

// The contract shared by every network stream source of the background recorder: a worker
// thread that connects to one station and hands its encoded audio, without in-band metadata,
// to a data callback. Owned by one recording; the owner may read the state below from any
// thread at any time.

enum class TAudioType : std::uint8_t { atUnknown, atMP3, atAAC, atWMV };
enum class TMPEGVersion : std::uint8_t { VersionUnknown, Version1, Version2, Version25 };
enum class TMPEGLayer : std::uint8_t { LayerUnknown, Layer1, Layer2, Layer3 };
// Equal to the two-bit mode field of an MPEG frame header.
enum class TMPEGAudioMode : std::uint8_t { amStereo, amJointStereo, amDualChannel, amMono };

// Filled from the first audio frame a source locked on; all zero before.
struct TAudioInfo {
    std::uint32_t BytesPerSec = 0;
    std::uint32_t Samplerate = 0;
    std::int32_t SamplesPerFrame = 0;
    std::int32_t FrameSize = 0; // header included
    std::uint32_t Channels = 0; // 1 or 2 for MPEG; the channel configuration for AAC
    TAudioType AudioType = TAudioType::atUnknown;
    TMPEGVersion MPEGVersion = TMPEGVersion::VersionUnknown;
    TMPEGLayer MPEGLayer = TMPEGLayer::LayerUnknown;
    TMPEGAudioMode MPEGMode = TMPEGAudioMode::amStereo;
};

// Receives audio on the source's worker thread, with the source's lock held; the bytes are
// valid only during the call.
using TDataCallback = std::function<void(const std::uint8_t* buffer, std::int32_t size)>;

class TBaseStream {
public:
    TBaseStream(std::string url, TDataCallback callback);
    // Derived classes stop the thread in their own destructor (StopThread) before their
    // members go; this one only checks it is stopped.
    virtual ~TBaseStream();
    TBaseStream(const TBaseStream&) = delete;
    TBaseStream& operator=(const TBaseStream&) = delete;

    [[nodiscard]] virtual std::string GetStreamTitle() { return {}; }
    [[nodiscard]] virtual std::string GetStreamURL() { return {}; }
    [[nodiscard]] virtual TAudioType GetAudioType() const { return TAudioType::atUnknown; }
    // Bit rate of the audio in bytes per second; 0 while unknown.
    [[nodiscard]] virtual std::uint32_t GetBytesPerSec() const { return 0; }

    [[nodiscard]] const std::string& Url() const { return FUrl; }
    // Connected and locked on audio; stays true after the server closed the connection.
    [[nodiscard]] virtual bool Connected() const { return FConnected.load(); }
    // True once no more audio will come: the connection failed, was refused, or the peer closed
    // it (or a read failed) after streaming. The owner reconnects by creating a new source.
    [[nodiscard]] virtual bool Ended() const { return FEnded.load(); }
    // Steady-clock time of the last byte handed to the callback (or of the start).
    [[nodiscard]] virtual std::chrono::steady_clock::time_point LastData() const {
        return std::chrono::steady_clock::time_point(
            std::chrono::steady_clock::duration(FLastData.load()));
    }
    // Asks the worker to stop and returns at once; the destructor still waits for it. Owners
    // of many sources ask them all first, so that their ends overlap.
    virtual void RequestStop();
    // Runs the source on the calling thread until stop (for a source made without a thread of
    // its own); Ended() is true afterwards.
    void Run(std::stop_token stop);
    // False while a source with in-band titles has not yet read its first metadata block; a
    // recording that reconnects keeps its previous title until then.
    [[nodiscard]] virtual bool TitleKnown() const { return true; }

protected:
    // Derived constructors call StartThread last, their destructors StopThread first.
    void StartThread();
    void StopThread();
    virtual void Execute(std::stop_token stop) = 0;
    void MarkData() {
        FLastData.store(std::chrono::steady_clock::now().time_since_epoch().count());
    }

    const std::string FUrl;
    std::atomic<bool> FConnected{false};
    std::atomic<bool> FEnded{false};
    TDataCallback FCallback;
    std::string FStreamTitle;
    std::string FStreamURL;

private:
    std::atomic<std::chrono::steady_clock::rep> FLastData{0};
    std::jthread FThread;
};
