#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/UAudioEngine.h"
#include "visuals/URenderVisuals.h"

// Visualisation plug-ins: shared libraries with the extension ".svp" (any case) exporting
// QueryModule, which returns the plug-in's TVisInfo record. A plug-in is outside code that may
// crash or hang, so it never runs inside the player: an IVisualPluginRunner runs it (the
// platform's runner, a helper process drawing into shared memory). The host below decides
// what runs when and prepares each frame's data; it stays free of any loader.

// The data block handed to the plug-in each frame (1540 bytes, little-endian).
struct TVisData {
    std::uint32_t TimeStamp = 0;                             // ms of the channel's play position
    std::array<std::array<std::int8_t, 512>, 2> Waveform{};  // left, right
    std::array<std::array<std::uint8_t, 256>, 2> Spectrum{}; // left, right; 0..255
};
static_assert(sizeof(TVisData) == 1540, "the plug-in data block is 1540 bytes");

// Bits of TVisInfo::Required.
inline constexpr std::uint32_t kVisWantsWaveform = 1;
inline constexpr std::uint32_t kVisWantsSpectrum = 2;

// Runs plug-in libraries on the host's behalf. One plug-in is loaded at a time. Calls come
// from the UI thread and the render thread, never at the same time (the host serialises them).
class IVisualPluginRunner {
public:
    virtual ~IVisualPluginRunner() = default;
    // The plug-in's display name (UTF-8); "" when the library does not load, lacks QueryModule,
    // returns no record or has no name, or crashes or hangs while asked.
    [[nodiscard]] virtual std::string QueryName(const std::filesystem::path& library) = 0;
    // Loads the library: OpenSettingsProc with settingsFile (when not empty) and InitializeProc
    // run in the library's folder. The plug-in's Required flags come back; nullopt-like false
    // when it did not load.
    [[nodiscard]] virtual bool Load(const std::filesystem::path& library,
                                    const std::filesystem::path& settingsFile,
                                    std::uint32_t& required) = 0;
    // One frame of width × height 32-bit pixels (rows of width pixels). pixels holds the frame
    // before the plug-in draws and receives what it drew. False when the plug-in failed for
    // good (crashed, hung or went away): the host then unloads it.
    [[nodiscard]] virtual bool Render(std::span<std::uint32_t> pixels, std::int32_t width,
                                      std::int32_t height, const TVisData& data) = 0;
    virtual void Unload() = 0;
    // Why the last failed call failed, for the user ("crashed (Segmentation fault)"); "" when
    // it did not fail.
    [[nodiscard]] virtual std::string Failure() const { return {}; }
};

// What a scan of a plug-in folder found.
struct TPluginScan {
    std::vector<std::pair<std::string, std::filesystem::path>> Found;  // name, library
    std::vector<std::pair<std::filesystem::path, std::string>> Failed; // library, why
    // False when a limit or a stop ended the scan before it saw everything.
    bool Complete = true;
};

// Bounds of a scan: how deep sub-folders are followed, how many folder entries are looked at
// and how many libraries are asked, and how long the whole scan may take (each library is
// also bounded by the runner's own time limit).
inline constexpr std::size_t kPluginScanMaxDepth = 8;
inline constexpr std::size_t kPluginScanMaxEntries = 10000;
inline constexpr std::size_t kPluginScanMaxLibraries = 64;
inline constexpr std::chrono::seconds kPluginScanTime{30};

// Scans folder and its sub-folders for libraries ending in extension (compared ignoring case)
// and asks each for its name, in sorted order. A folder reached twice (a link loop) is seen
// once. Any thread; runner is used only by this call meanwhile. stop, when given, is polled
// between libraries.
[[nodiscard]] TPluginScan
ScanPluginFolder(IVisualPluginRunner& runner, const std::filesystem::path& folder,
                 std::string_view extension = ".svp",
                 std::chrono::steady_clock::duration budget = kPluginScanTime,
                 const std::atomic<bool>* stop = nullptr);

// Fills the data block from the channel: time stamp, then the waveform and spectrum rows the
// plug-in asked for (a mono channel gives equal rows). lastTick stands in for the time stamp
// when the play position is unknown. False when the channel gives no information.
[[nodiscard]] bool FillVisData(IAudioEngine& engine, TEngineHandle channel, bool useWave,
                               bool useSpectrum, std::uint32_t& lastTick, TVisData& data);
// Magnitude m of a 512-point transform as a 0..255 byte: round(m × 512) capped, ties to even.
[[nodiscard]] std::uint8_t SpectrumByte(float magnitude);
// The plug-in's frame made opaque: alpha 255, the colour bytes as the plug-in drew them.
void MakeOpaque(std::span<std::uint32_t> pixels);

// The plug-in host of the "Spectrum" menu and the renderer's plug-in mode.
class TSonique final : public IVisualPlugin {
public:
    // UI thread. engine must outlive the host. settingsFile is passed to every plug-in
    // ("audiovis.ini" in the configuration folder); visualsFolder is scanned for plug-ins.
    TSonique(IAudioEngine* engine, std::shared_ptr<IVisualPluginRunner> runner,
             std::filesystem::path settingsFile);
    ~TSonique() override;
    TSonique(const TSonique&) = delete;
    TSonique& operator=(const TSonique&) = delete;

    // ScanPluginFolder with this host's runner; what it found is added. Blocks for as long as
    // the scan takes: the window scans with a runner of its own on a worker and calls
    // AddPlugins.
    TPluginScan ScanFolder(const std::filesystem::path& folder,
                           std::string_view extension = ".svp");
    // UI thread: plug-ins found by a scan join the list.
    void AddPlugins(std::vector<std::pair<std::string, std::filesystem::path>> found);
    // Runs when the chosen plug-in fails to load or fails for good while drawing (it is then
    // unloaded): its name and why. Called on the thread that found it (the render thread or the
    // one that activated the host) with the host's lock held: hand it on, never call back.
    // Set before the renderer starts.
    void SetOnFailed(std::function<void(const std::string& name, const std::string& why)> handler);

    [[nodiscard]] std::int32_t Count() const;
    // The name part of entry index; "" out of range.
    [[nodiscard]] std::string Plugin(std::int32_t index) const;
    [[nodiscard]] std::filesystem::path PluginPath(std::int32_t index) const;
    [[nodiscard]] std::int32_t Selected() const;
    // A running plug-in is swapped for the new one; the same index again changes nothing.
    void SetSelected(std::int32_t value);
    [[nodiscard]] bool Active() const;
    [[nodiscard]] bool UseWave() const;
    [[nodiscard]] bool UseSpectrum() const;

    // IVisualPlugin: the renderer activates the host exactly in the plug-in mode.
    void SetActive(bool value) override;
    // Render thread: one frame into frame (the renderer's buffer).
    void Render(TPixelBuffer& frame, TEngineHandle channel) override;

private:
    void SetActiveLocked(bool value);

    IAudioEngine* const FEngine;
    const std::shared_ptr<IVisualPluginRunner> FRunner;
    const std::filesystem::path FVisIniFileName;

    // Guards everything below: the render thread draws while holding it, so a plug-in is never
    // swapped or unloaded in the middle of a frame.
    mutable std::mutex FLock;
    std::vector<std::pair<std::string, std::filesystem::path>> FVisuals;
    std::int32_t FSelected = 0;
    bool FActive = false;
    bool FUseWave = false;
    bool FUseSpectrum = false;
    std::uint32_t FLastTick = 0;
    TVisData FData;
    std::function<void(const std::string&, const std::string&)> FOnFailed;
};
