#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <sys/types.h>

#include "visuals/USonique.h"
#include "visuals/platform/UPluginProtocol.h"

// Runs plug-ins in a helper process (tunelark-visual-host) that draws into shared memory. A
// plug-in that crashes, hangs past its time or writes garbage takes only the helper down: the
// call reports a failure and the helper is killed; the next call starts a fresh one. Calls are
// serialised by the host (TSonique holds its lock around every call).
class TPluginProcessRunner final : public IVisualPluginRunner {
public:
    explicit TPluginProcessRunner(
        std::filesystem::path helper,
        std::chrono::milliseconds loadTimeout = std::chrono::seconds(2),
        std::chrono::milliseconds frameTimeout = std::chrono::milliseconds(500));
    ~TPluginProcessRunner() override;
    TPluginProcessRunner(const TPluginProcessRunner&) = delete;
    TPluginProcessRunner& operator=(const TPluginProcessRunner&) = delete;

    [[nodiscard]] std::string QueryName(const std::filesystem::path& library) override;
    [[nodiscard]] bool Load(const std::filesystem::path& library,
                            const std::filesystem::path& settingsFile,
                            std::uint32_t& required) override;
    [[nodiscard]] bool Render(std::span<std::uint32_t> pixels, std::int32_t width,
                              std::int32_t height, const TVisData& data) override;
    void Unload() override;

    // The helper's process id, 0 while none runs (for tests).
    [[nodiscard]] pid_t HelperPid() const { return FChild; }

private:
    [[nodiscard]] bool Start();
    void Kill();
    [[nodiscard]] bool EnsureMemory(std::size_t size);
    [[nodiscard]] bool Call(const TPluginRequest& request, const std::string& path,
                            const std::string& settings, TPluginReply& reply, std::string* name,
                            std::chrono::milliseconds timeout);
    [[nodiscard]] bool SendAll(const void* data, std::size_t size);
    [[nodiscard]] bool ReceiveAll(void* data, std::size_t size,
                                  std::chrono::steady_clock::time_point deadline);

    const std::filesystem::path FHelper;
    const std::chrono::milliseconds FLoadTimeout;
    const std::chrono::milliseconds FFrameTimeout;
    pid_t FChild = 0;
    int FSocket = -1;
    int FMemory = -1;
    void* FMapped = nullptr;
    std::size_t FMappedSize = 0;
};
