#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <sys/types.h>

#include "visuals/USonique.h"
#include "visuals/platform/UPluginProtocol.h"

// Runs plug-ins in a helper process (tunelark-visual-host) that draws into shared memory. A
// plug-in that crashes, hangs past its time, writes garbage or shrinks the shared memory takes
// only the helper down: the call reports a failure (Failure says why) and the helper is killed;
// the next call starts a fresh one. The helper leads its own process group, and the whole group
// (whatever a plug-in forked) is killed with it; the helper ends its group itself when the
// player's end of the socket closes, so nothing outlives a player that died. Calls are
// serialised by the host (TSonique holds its lock around every call); Abort may come from any
// thread.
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
    [[nodiscard]] std::string Failure() const override { return FFailure; }
    // Any thread: kills the helper so that a call in progress returns at once (as failed);
    // every later call fails at once.
    void Abort();

    // The helper's process id, 0 while none runs (for tests).
    [[nodiscard]] pid_t HelperPid() const {
        std::lock_guard guard(FChildLock);
        return FChild;
    }

private:
    [[nodiscard]] bool Start();
    // Kills the helper's group and reaps it; the helper's wait status.
    int Kill();
    [[nodiscard]] bool EnsureMemory(std::size_t size);
    [[nodiscard]] bool Call(const TPluginRequest& request, const std::string& path,
                            const std::string& settings, TPluginReply& reply, std::string* name,
                            std::chrono::milliseconds timeout);
    [[nodiscard]] bool SendAll(const void* data, std::size_t size);
    enum class TReceive { rcOk, rcTimeOut, rcGone };
    [[nodiscard]] TReceive ReceiveAll(void* data, std::size_t size,
                                      std::chrono::steady_clock::time_point deadline);
    // The shared memory still holds the mapped size (a plug-in may have truncated it).
    [[nodiscard]] bool MemoryIntact() const;
    void DropMemory();

    const std::filesystem::path FHelper;
    const std::chrono::milliseconds FLoadTimeout;
    const std::chrono::milliseconds FFrameTimeout;
    // FChild is written by the calling thread and read by Abort; the lock keeps a reaped
    // process id from being signalled after it was reused.
    mutable std::mutex FChildLock;
    pid_t FChild = 0;
    bool FAborted = false;
    std::string FFailure;
    int FSocket = -1;
    int FMemory = -1;
    void* FMapped = nullptr;
    std::size_t FMappedSize = 0;
};
