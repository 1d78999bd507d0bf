#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string_view>
#include <thread>
#include <vector>

#include "core/UUiThread.h"
#include "engine/UAudioEngine.h"
#include "visuals/UColorHelper.h"
#include "visuals/UFluid.h"

// The live picture of the sound behind the station picture: a worker thread draws frames into a
// 32-bit pixel buffer and hands each finished frame to the UI thread.
//
// Frames are TPixelBuffers of 0xAARRGGBB values; in memory each pixel is the bytes B, G, R, A
// (little-endian), rows top to bottom, pitch = Width × 4, no padding.

// The visual mode. The values are fixed: the "Spectrum" actions carry them as their Tag.
enum class TSpectrum : std::uint8_t {
    tspNone,        // "Disabled": the background painter owns the texture
    tspWaveform,    // sample waveform
    tspFFT,         // linear spectrum
    tspLogarithmic, // 28 bars on a logarithmic frequency scale
    tsp3d,          // scrolling spectrogram with a sweep cursor
    tspFluid,       // fluid visual driven by the beat detector
    tspSonique,     // the selected visualisation plug-in
};

// Checked conversion from a stored integer or an action's Tag; none when out of range.
[[nodiscard]] std::optional<TSpectrum> SpectrumFromInt(std::int32_t value);
// English menu caption; empty for tspSonique (the plug-in's own name is shown).
[[nodiscard]] std::string_view SpectrumCaption(TSpectrum mode);

// The main window's renderer: buffer size and pause after each frame.
inline constexpr std::int32_t kVisualsWidth = 736;
inline constexpr std::int32_t kVisualsHeight = 254;
inline constexpr std::uint32_t kVisualsDelayMs = 25;
// Background of an empty frame: black at alpha 0xC0.
inline constexpr std::uint32_t kEmptyFrameColor = 0xC0000000;
// Spectrum magnitudes read a frame (a 2048-point transform); entry 0 is the DC term.
inline constexpr std::size_t kVisualsFftBins = 1024;
// Palette entry of the spectrogram's sweep cursor.
inline constexpr std::size_t kSweepCursorEntry = 255;

// Entries 0..127 colour the waveform and spectra by height (0 transparent, then green to red);
// 128..255 colour the spectrogram (black to blue, black to red, magenta to yellow, yellow to
// near-white).
using TSpectrumPalette = std::array<std::uint32_t, 256>;
[[nodiscard]] TSpectrumPalette MakeSpectrumPalette();

// The drawing of each mode: pure functions of their input, any thread. They draw over what the
// frame holds (callers clear it first, except for the spectrogram), never outside it, and treat
// missing input values as 0. fft is the 1024 magnitudes of a frame.
void ClearFrame(TPixelBuffer& frame, std::uint32_t color = kEmptyFrameColor);
// samples: Width 16-bit values as read (left and right alternate for a stereo channel).
void DrawWaveform(TPixelBuffer& frame, const TSpectrumPalette& palette,
                  std::span<const std::int16_t> samples);
void DrawFFT(TPixelBuffer& frame, const TSpectrumPalette& palette, std::span<const float> fft);
void DrawLogarithmic(TPixelBuffer& frame, const TSpectrumPalette& palette,
                     std::span<const float> fft);
// Draws column spectrumPos and the cursor after it; returns the cursor's column.
[[nodiscard]] std::uint32_t Draw3d(TPixelBuffer& frame, const TSpectrumPalette& palette,
                                   std::span<const float> fft, std::uint32_t spectrumPos);

// A visualisation plug-in host as the renderer sees it.
class IVisualPlugin {
public:
    virtual ~IVisualPlugin() = default;
    // UI thread, while the render thread is not drawing: true while tspSonique is the mode.
    virtual void SetActive(bool active) = 0;
    // Render thread: draws one frame; the plug-in reads its own data from the channel.
    virtual void Render(TPixelBuffer& frame, TEngineHandle channel) = 0;
};

class TRenderVisuals;

// Called on the UI thread with each finished frame: data is valid only during the call (copy
// it), width and height in pixels, pitch in bytes.
using TOnRenderEvent =
    std::function<void(const TRenderVisuals& sender, std::span<const std::uint8_t> data,
                       std::int32_t width, std::int32_t height, std::int32_t pitch)>;

class TRenderVisuals {
public:
    // UI thread. engine may be null (no engine: nothing is drawn) and must outlive the renderer;
    // ui receives the frames. fluidSeed seeds the fluid visual's random numbers; clockMs (empty:
    // the steady clock) turns its ring. The thread runs only while a visual is selected.
    TRenderVisuals(IAudioEngine* engine, IUiThread& ui, std::int32_t width, std::int32_t height,
                   std::uint32_t delayMs, std::uint64_t fluidSeed = 1,
                   std::function<std::int64_t()> clockMs = {});
    // Stops and joins the thread; frames still queued for the UI thread are dropped.
    ~TRenderVisuals();
    TRenderVisuals(const TRenderVisuals&) = delete;
    TRenderVisuals& operator=(const TRenderVisuals&) = delete;

    // UI thread. The same mode again changes nothing. Otherwise the spectrogram restarts at
    // column 0, the buffer is filled with kEmptyFrameColor, the plug-in is activated exactly for
    // tspSonique, and the thread starts (a visual) or stops and is joined (tspNone).
    void SetVisualMode(TSpectrum value);
    [[nodiscard]] TSpectrum VisualMode() const { return FVisualMode.load(); }
    void SetOnUpdate(TOnRenderEvent onUpdate);
    // The plug-in host drawing tspSonique frames; null draws empty frames.
    void SetPlugin(std::shared_ptr<IVisualPlugin> plugin);
    // Copies the last frame handed to the UI thread (empty before the first).
    void RenderToBitmap(TPixelBuffer& bitmap) const;

    // Any thread: plain values the render thread reads at each frame.
    void SetChannel(TEngineHandle channel) { FChannel = channel; }
    [[nodiscard]] TEngineHandle Channel() const { return FChannel.load(); }
    // While set, every frame is plain kEmptyFrameColor.
    void SetMapVisible(bool visible) { FMapVisible = visible; }
    [[nodiscard]] bool MapVisible() const { return FMapVisible.load(); }
    // Frames are drawn only while the main window is visible.
    void SetParentVisible(bool visible) { FParentVisible = visible; }

    [[nodiscard]] std::int32_t Width() const { return FWidth; }
    [[nodiscard]] std::int32_t Height() const { return FHeight; }
    [[nodiscard]] bool Running() const { return FThread.joinable(); }
    // Column the spectrogram draws next.
    [[nodiscard]] std::uint32_t SpectrumPos() const;

private:
    struct TMailbox;

    void StartThread();
    void StopThread();
    void Execute(const std::stop_token& stop);
    void RenderFrame();
    void Publish();

    const TSpectrumPalette FSpectrumPalette;
    IAudioEngine* const FEngine;
    IUiThread& FUi;
    const std::int32_t FWidth;
    const std::int32_t FHeight;
    const std::uint32_t FDelay;

    // Guards the live buffer, the sweep, the fluid visual, the scratch arrays and the plug-in.
    mutable std::mutex FLock;
    TPixelBuffer FData;
    std::uint32_t FSpectrumPos = 0;
    std::unique_ptr<TFluid> FFluid;
    std::shared_ptr<IVisualPlugin> FSonique;
    std::vector<std::int16_t> FSamples;
    std::vector<float> FFft;

    std::atomic<TSpectrum> FVisualMode{TSpectrum::tspNone};
    std::atomic<TEngineHandle> FChannel{0};
    std::atomic<bool> FMapVisible{false};
    std::atomic<bool> FParentVisible{true};

    // Finished frames on their way to the UI thread; shared with the queued hand-over calls,
    // which may run after the renderer is gone.
    std::shared_ptr<TMailbox> FMailbox;

    std::mutex FSleepLock;
    std::condition_variable_any FSleep;
    std::jthread FThread; // last: stopped and joined before the fields above go
};
