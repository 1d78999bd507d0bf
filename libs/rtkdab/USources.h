#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

#include "dab/UTunerSettings.h"

// What a source that demodulates a signal itself measures.
struct TSignalState {
    bool Synced = false;   // frames are being demodulated
    bool NoSignal = false; // no DAB signal was found lately
    float SnrDb = 0.f;
    std::uint64_t Fibs = 0; // decoded since the source opened or retuned
    std::uint64_t FibCrcErrors = 0;
};

// A byte source of an ETI stream. Read waits at most about 50 ms; 0 = nothing yet,
// -1 = the source has ended.
//
// Threads: every call on the tuner's thread.
class IEtiSource {
public:
    virtual ~IEtiSource() = default;
    [[nodiscard]] virtual std::int64_t Read(std::span<std::uint8_t> buffer) = 0;
    [[nodiscard]] virtual bool IsFile() const = 0;
    // Moves to kHz with the same source (a stick retunes, a recording cannot); on false the
    // tuner opens a new source.
    [[nodiscard]] virtual bool Retune(std::int32_t /*kHz*/) { return false; }
    // The sub-channels the tuner delivers (empty: only the FIC is wanted). A source that
    // decodes sub-channels itself need not decode the others.
    virtual void SetSubChannels(const std::set<std::uint8_t>& /*wanted*/) {}
    // nullopt for a source of ready-made ETI; a demodulating one tells its signal, and the
    // lack of frames then means no signal rather than a broken source.
    [[nodiscard]] virtual std::optional<TSignalState> Signal() const { return std::nullopt; }
    // Why Read returned -1, for the trace; empty when unknown.
    [[nodiscard]] virtual std::string Error() const { return {}; }
};

class TFileSource final : public IEtiSource {
public:
    TFileSource(const std::filesystem::path& file, bool loop);
    [[nodiscard]] std::int64_t Read(std::span<std::uint8_t> buffer) override;
    [[nodiscard]] bool IsFile() const override { return true; }
    [[nodiscard]] std::string Error() const override { return FError; }

private:
    std::ifstream FFile;
    bool FLoop;
    std::string FError;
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

// The source of spec tuned to kHz; Read tells when it cannot run (-1 at once).
[[nodiscard]] std::unique_ptr<IEtiSource> OpenSource(const TSourceSpec& spec, std::int32_t kHz,
                                                     const TTunerSettings& settings);
// The settings name a source that can run now: anything but a stick, or a stick that is
// plugged in. Any thread.
[[nodiscard]] bool HasUsableSource(const TTunerSettings& settings);
// Both name the same device (kind and value), so a source open for a can retune to b.
[[nodiscard]] bool SameDevice(const TSourceSpec& a, const TSourceSpec& b);
