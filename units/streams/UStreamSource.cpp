#include "streams/UStreamSource.h"

#include <utility>

#include "streams/UShoutcastStream.h"

namespace {

// Stands in for the RTSP source (TRTSPStream) until its client exists: it never connects and
// reports Windows Media audio, so the recorder shows such a station as not connected.
class TWindowsMediaPlaceholder final : public TBaseStream {
public:
    TWindowsMediaPlaceholder(std::string url, TDataCallback callback)
        : TBaseStream(std::move(url), std::move(callback)) {
        FEnded = true;
    }
    [[nodiscard]] TAudioType GetAudioType() const override { return TAudioType::atWMV; }

protected:
    void Execute(std::stop_token) override {}
};

} // namespace

std::unique_ptr<TBaseStream> CreateStreamSource(std::string url, TDataCallback callback) {
    if (IsWindowsMediaSource(url)) {
        return std::make_unique<TWindowsMediaPlaceholder>(std::move(url), std::move(callback));
    }
    return std::make_unique<TShoutcastStream>(std::move(url), std::move(callback));
}
