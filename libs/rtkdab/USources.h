#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "dab/UTunerSettings.h"

// A byte source of an ETI stream. Read waits at most about 50 ms; 0 = nothing yet,
// -1 = the source has ended.
class IEtiSource {
public:
    virtual ~IEtiSource() = default;
    [[nodiscard]] virtual std::int64_t Read(std::span<std::uint8_t> buffer) = 0;
    [[nodiscard]] virtual bool IsFile() const = 0;
};

class TFileSource final : public IEtiSource {
public:
    TFileSource(const std::filesystem::path& file, bool loop);
    [[nodiscard]] std::int64_t Read(std::span<std::uint8_t> buffer) override;
    [[nodiscard]] bool IsFile() const override { return true; }

private:
    std::ifstream FFile;
    bool FLoop;
};

// How long an ended source command's process group gets between SIGTERM and SIGKILL.
inline constexpr auto kCommandGracePeriod = std::chrono::milliseconds(500);

// Runs the command (posix_spawnp, no shell) in a process group of its own and reads its
// standard output. Destruction ends the whole group, whatever the command started: SIGTERM,
// then SIGKILL once the grace period is over; the command itself is reaped.
class TCommandSource final : public IEtiSource {
public:
    explicit TCommandSource(const std::vector<std::string>& argv);
    ~TCommandSource() override;
    TCommandSource(const TCommandSource&) = delete;
    TCommandSource& operator=(const TCommandSource&) = delete;
    [[nodiscard]] std::int64_t Read(std::span<std::uint8_t> buffer) override;
    [[nodiscard]] bool IsFile() const override { return false; }
    [[nodiscard]] bool Started() const { return FPid > 0; }
    // The process group (the command's pid); -1 when it did not start.
    [[nodiscard]] pid_t Group() const { return FPid; }

private:
    pid_t FPid = -1;
    int FFd = -1;
};

[[nodiscard]] std::unique_ptr<IEtiSource> OpenSource(const TSourceSpec& spec, std::int32_t kHz,
                                                     bool loop);
