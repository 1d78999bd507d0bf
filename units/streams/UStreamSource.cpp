#include "streams/UStreamSource.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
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
// "ms-asf" answer and otherwise the ICY/HTTP source on this same thread. The inner source's audio
// passes through this one's callback, and its state is read through this one.
class TProbedStream final : public TBaseStream {
public:
    TProbedStream(std::string url, TDataCallback callback)
        : TBaseStream(std::move(url), std::move(callback)) {
        StartThread();
    }
    ~TProbedStream() override {
        StopThread();
        // An RTSP source stops its own thread here; no callback reaches this one afterwards.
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
    [[nodiscard]] bool Connected() const override {
        std::lock_guard guard(FInnerLock);
        return FInner && FInner->Connected();
    }
    [[nodiscard]] bool Ended() const override {
        std::lock_guard guard(FInnerLock);
        return TBaseStream::Ended() || (FInner && FInner->Ended());
    }
    [[nodiscard]] std::chrono::steady_clock::time_point LastData() const override {
        std::lock_guard guard(FInnerLock);
        const auto own = TBaseStream::LastData();
        return FInner ? std::max(own, FInner->LastData()) : own;
    }
    void RequestStop() override {
        TBaseStream::RequestStop();
        std::lock_guard guard(FInnerLock);
        if (FInner) {
            FInner->RequestStop();
        }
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
        if (!asf) {
            auto inner = std::make_unique<TShoutcastStream>(FUrl, std::move(onData), false);
            TBaseStream* source = inner.get();
            {
                std::lock_guard guard(FInnerLock);
                FInner = std::move(inner);
            }
            source->Run(stop);
            return;
        }
        auto inner = std::make_unique<TRTSPStream>(FUrl, std::move(onData));
        {
            std::lock_guard guard(FInnerLock);
            FInner = std::move(inner);
        }
        // The RTSP source runs on its own thread; this one only waits for the stop.
        std::mutex idle;
        std::condition_variable_any never;
        std::unique_lock lock(idle);
        never.wait(lock, stop, [] { return false; });
    }

private:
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
