#include "streams/UStreamSource.h"

#include <chrono>
#include <mutex>
#include <stop_token>
#include <thread>
#include <utility>

#include "streams/URTSPClient.h"
#include "streams/UShoutcastStream.h"

namespace {

// A Windows Media station over RTSP: the client's ASF stream goes to the callback. The source
// counts as connected once PLAY succeeded; it ends when the set-up failed. Title and address
// stay empty (ASF carries no ICY titles).
class TRTSPStream final : public TBaseStream {
public:
    TRTSPStream(std::string url, TDataCallback callback)
        : TBaseStream(std::move(url), std::move(callback)), FRTSPClient(FUrl) {
        FRTSPClient.SetOnCallback([this](std::span<const std::uint8_t> bytes) {
            MarkData();
            if (FCallback) {
                FCallback(bytes.data(), static_cast<std::int32_t>(bytes.size()));
            }
        });
        StartThread();
    }
    ~TRTSPStream() override {
        StopThread();
        FRTSPClient.Close();
    }
    [[nodiscard]] TAudioType GetAudioType() const override { return TAudioType::atWMV; }

protected:
    void Execute(std::stop_token stop) override {
        bool opened = false;
        {
            // A stop while the server keeps the set-up waiting (silent, trickling, interim
            // replies without end) breaks it off at once.
            std::stop_callback abort(stop, [this] { FRTSPClient.Abort(); });
            opened = FRTSPClient.Open();
        }
        if (!opened) {
            FRTSPClient.Close();
            FEnded = true;
            return;
        }
        FConnected = true;
        FRTSPClient.Run();
        while (!stop.stop_requested()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        FRTSPClient.Close();
    }

private:
    TRTSPClient FRTSPClient;
};

// An http(s) station whose kind only its server tells: the worker asks for the content type
// (so that nobody who creates a source waits on the network), then runs the RTSP source for an
// "ms-asf" answer and the ICY/HTTP source otherwise. That inner source's audio passes through
// this one's callback; its state is mirrored here until it ends, which ends this one.
class TProbedStream final : public TBaseStream {
public:
    TProbedStream(std::string url, TDataCallback callback)
        : TBaseStream(std::move(url), std::move(callback)) {
        StartThread();
    }
    ~TProbedStream() override {
        StopThread();
        // The inner source stops its thread; no callback reaches this one afterwards.
        std::unique_ptr<TBaseStream> inner;
        {
            std::lock_guard guard(FInnerLock);
            inner = std::move(FInner);
        }
    }
    [[nodiscard]] std::string GetStreamTitle() override {
        std::lock_guard guard(FInnerLock);
        return FInner ? FInner->GetStreamTitle() : std::string();
    }
    [[nodiscard]] std::string GetStreamURL() override {
        std::lock_guard guard(FInnerLock);
        return FInner ? FInner->GetStreamURL() : std::string();
    }
    [[nodiscard]] TAudioType GetAudioType() const override {
        std::lock_guard guard(FInnerLock);
        return FInner ? FInner->GetAudioType() : TAudioType::atUnknown;
    }
    [[nodiscard]] std::uint32_t GetBytesPerSec() const override {
        std::lock_guard guard(FInnerLock);
        return FInner ? FInner->GetBytesPerSec() : 0;
    }
    [[nodiscard]] bool TitleKnown() const override {
        std::lock_guard guard(FInnerLock);
        return FInner ? FInner->TitleKnown() : false;
    }

protected:
    void Execute(std::stop_token stop) override {
        MarkData(); // the stall clock starts with the probe
        const bool asf = GetContentType(FUrl, stop).find("ms-asf") != std::string::npos;
        if (stop.stop_requested()) {
            return;
        }
        TDataCallback onData = [this](const std::uint8_t* buffer, std::int32_t size) {
            MarkData();
            if (FCallback) {
                FCallback(buffer, size);
            }
        };
        std::unique_ptr<TBaseStream> inner;
        if (asf) {
            inner = std::make_unique<TRTSPStream>(FUrl, std::move(onData));
        } else {
            inner = std::make_unique<TShoutcastStream>(FUrl, std::move(onData));
        }
        TBaseStream* source = inner.get();
        {
            std::lock_guard guard(FInnerLock);
            FInner = std::move(inner);
        }
        // The inner source lives until this one goes; only its state is read here.
        while (!stop.stop_requested() && !source->Ended()) {
            const bool connected = source->Connected();
            if (connected && !FConnected) {
                MarkData(); // as a source marks its connect
            }
            FConnected = connected;
            std::this_thread::sleep_for(kMirrorInterval);
        }
        FConnected = source->Connected();
    }

private:
    static constexpr auto kMirrorInterval = std::chrono::milliseconds(50);

    mutable std::mutex FInnerLock;
    std::unique_ptr<TBaseStream> FInner; // FInnerLock; set once by the worker
};

} // namespace

std::unique_ptr<TBaseStream> CreateStreamSource(std::string url, TDataCallback callback) {
    if (HasWindowsMediaScheme(url)) {
        return std::make_unique<TRTSPStream>(std::move(url), std::move(callback));
    }
    return std::make_unique<TProbedStream>(std::move(url), std::move(callback));
}
