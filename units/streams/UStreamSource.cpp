#include "streams/UStreamSource.h"

#include <chrono>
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
        if (!FRTSPClient.Open()) {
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

} // namespace

std::unique_ptr<TBaseStream> CreateStreamSource(std::string url, TDataCallback callback) {
    if (IsWindowsMediaSource(url)) {
        return std::make_unique<TRTSPStream>(std::move(url), std::move(callback));
    }
    return std::make_unique<TShoutcastStream>(std::move(url), std::move(callback));
}
