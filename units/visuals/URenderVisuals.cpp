#include "visuals/URenderVisuals.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <exception>

#include "core/UTrace.h"

static_assert(std::endian::native == std::endian::little,
              "frames are handed over as bytes B, G, R, A");

namespace {

constexpr std::uint32_t Argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b) {
    return (a << 24U) | (r << 16U) | (g << 8U) | b;
}

// Plots only inside the frame.
void PutPixel(TPixelBuffer& frame, std::int32_t x, std::int32_t y, std::uint32_t color) {
    if (x >= 0 && x < frame.Width && y >= 0 && y < frame.Height) {
        frame.At(x, y) = color;
    }
}

// Palette entry for a height a (pixels) in a frame h pixels high: 0 .. 127 for 0 .. h.
std::size_t PaletteIndex(std::int32_t a, std::int32_t h) {
    if (h <= 0) {
        return 0;
    }
    return static_cast<std::size_t>(std::clamp(a * 127 / h, 0, 255));
}

float Bin(std::span<const float> fft, std::size_t index) {
    if (index >= fft.size()) {
        return 0.0F;
    }
    const float value = fft[index];
    // A broken transform (negative, NaN) draws as silence.
    return value > 0.0F && std::isfinite(value) ? value : 0.0F;
}

// trunc(value), capped at limit above (and at a safe distance below, for the conversion).
std::int32_t TruncCapped(double value, std::int32_t limit) {
    if (value >= static_cast<double>(limit)) {
        return limit;
    }
    return static_cast<std::int32_t>(std::max(value, -1.0e6));
}

// Draws rows H − 1 − top .. H − 1 of one column, coloured by height.
void DrawColumn(TPixelBuffer& frame, const TSpectrumPalette& palette, std::int32_t x,
                std::int32_t top) {
    const std::int32_t h = frame.Height;
    for (std::int32_t j = top; j >= 0; --j) {
        PutPixel(frame, x, h - j - 1, palette[PaletteIndex(j + 1, h)]);
    }
}

// Last bin of each logarithmic bar, before the "at least one bin" rule.
constexpr std::int32_t kLogBars = 28;
std::array<std::int32_t, kLogBars> LogBarEnds() {
    std::array<std::int32_t, kLogBars> ends{};
    for (std::int32_t i = 0; i < kLogBars; ++i) {
        const double e = std::trunc(std::pow(2.0, 10.0 * i / 27.0));
        ends[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(std::min(e, 1023.0));
    }
    return ends;
}

} // namespace

std::optional<TSpectrum> SpectrumFromInt(std::int32_t value) {
    if (value < 0 || value > static_cast<std::int32_t>(TSpectrum::tspSonique)) {
        return std::nullopt;
    }
    return static_cast<TSpectrum>(value);
}

std::string_view SpectrumCaption(TSpectrum mode) {
    switch (mode) {
    case TSpectrum::tspNone:
        return "Disabled";
    case TSpectrum::tspWaveform:
        return "Waveform";
    case TSpectrum::tspFFT:
        return "FFT";
    case TSpectrum::tspLogarithmic:
        return "Logarithmic";
    case TSpectrum::tsp3d:
        return "3D";
    case TSpectrum::tspFluid:
        return "Fluid Dynamics";
    case TSpectrum::tspSonique:
        break;
    }
    return {};
}

TSpectrumPalette MakeSpectrumPalette() {
    TSpectrumPalette palette{};
    for (std::uint32_t k = 1; k <= 127; ++k) {
        palette[k] = Argb(255, 2 * k, 256 - 2 * k, 0);
    }
    for (std::uint32_t i = 0; i < 32; ++i) {
        palette[128 + i] = Argb(255, 0, 0, 8 * i);
        palette[160 + i] = Argb(255, 8 * i, 0, 0);
        palette[192 + i] = Argb(255, 255, 8 * i, 8 * (31 - i));
        palette[224 + i] = Argb(255, 255, 255, 8 * i);
    }
    return palette;
}

void ClearFrame(TPixelBuffer& frame, std::uint32_t color) {
    std::fill(frame.Pixels.begin(), frame.Pixels.end(), color);
}

void DrawWaveform(TPixelBuffer& frame, const TSpectrumPalette& palette,
                  std::span<const std::int16_t> samples) {
    if (!frame.Valid()) {
        return;
    }
    const std::int32_t h = frame.Height;
    std::int32_t pen = 0;
    for (std::int32_t x = 0; x < frame.Width; ++x) {
        const auto index = static_cast<std::size_t>(x);
        const std::int32_t sample = index < samples.size() ? samples[index] : 0;
        const auto target =
            static_cast<std::int32_t>(static_cast<std::int64_t>(32767 - sample) * h / 65536);
        if (x == 0) {
            pen = target;
        }
        // Joins consecutive samples with a vertical run; the colour grows away from the centre.
        do {
            if (pen < target) {
                ++pen;
            } else if (pen > target) {
                --pen;
            }
            PutPixel(frame, x, pen, palette[PaletteIndex(std::abs(pen - h / 2) * 2 + 1, h)]);
        } while (pen != target);
    }
}

void DrawFFT(TPixelBuffer& frame, const TSpectrumPalette& palette, std::span<const float> fft) {
    if (!frame.Valid()) {
        return;
    }
    const std::int32_t h = frame.Height;
    std::int32_t previous = 0;
    for (std::int32_t x = 0; x < frame.Width / 2; ++x) {
        const float m = Bin(fft, static_cast<std::size_t>(x) + 1);
        const std::int32_t height = TruncCapped(std::sqrt(m) * 3.0 * h - 4.0, h);
        // The odd column between two bins shows their mean.
        previous = (height + previous) / 2;
        if (x > 0 && previous > 0) {
            DrawColumn(frame, palette, 2 * x - 1, previous);
        }
        DrawColumn(frame, palette, 2 * x, height);
        previous = height;
    }
}

void DrawLogarithmic(TPixelBuffer& frame, const TSpectrumPalette& palette,
                     std::span<const float> fft) {
    if (!frame.Valid()) {
        return;
    }
    static const std::array<std::int32_t, kLogBars> kEnds = LogBarEnds();
    const std::int32_t h = frame.Height;
    const auto barWidth =
        static_cast<std::int32_t>(static_cast<double>(frame.Width) / kLogBars * 0.9);
    const std::int32_t pitch = frame.Width / kLogBars;
    std::int32_t last = 0;
    for (std::int32_t i = 0; i < kLogBars; ++i) {
        std::int32_t end = kEnds[static_cast<std::size_t>(i)];
        if (end <= last) {
            end = last + 1;
        }
        const std::int32_t count = end - last;
        double sum = 0.0;
        for (std::int32_t k = last + 1; k <= end; ++k) {
            sum += Bin(fft, static_cast<std::size_t>(k));
        }
        last = end;
        const std::int32_t height =
            TruncCapped(std::sqrt(sum / std::log10(count + 10.0)) * 1.7 * h - 4.0, h);
        const std::int32_t x0 = i * pitch;
        for (std::int32_t j = height; j >= 0; --j) {
            const std::uint32_t color = palette[PaletteIndex(j + 1, h)];
            for (std::int32_t k = 0; k < barWidth; ++k) {
                PutPixel(frame, x0 + k, h - j - 1, color);
            }
        }
    }
}

std::uint32_t Draw3d(TPixelBuffer& frame, const TSpectrumPalette& palette,
                     std::span<const float> fft, std::uint32_t spectrumPos) {
    if (!frame.Valid()) {
        return 0;
    }
    const std::int32_t h = frame.Height;
    const auto width = static_cast<std::uint32_t>(frame.Width);
    const auto column = static_cast<std::int32_t>(spectrumPos % width);
    // Low frequencies at the top: row i shows bin i + 1.
    for (std::int32_t i = 0; i < h; ++i) {
        const float m = Bin(fft, static_cast<std::size_t>(i) + 1);
        const std::int32_t v = std::clamp(TruncCapped(std::sqrt(m) * 3.0 * h, h), 0, h);
        PutPixel(frame, column, i, palette[128 + PaletteIndex(v, h)]);
    }
    const auto cursor = static_cast<std::uint32_t>((column + 1) % frame.Width);
    for (std::int32_t i = 0; i < h; ++i) {
        PutPixel(frame, static_cast<std::int32_t>(cursor), i, palette[kSweepCursorEntry]);
    }
    return cursor;
}

struct TRenderVisuals::TMailbox {
    std::mutex Lock;
    TPixelBuffer Ready; // the newest finished frame, guarded by Lock
    bool HasFrame = false;
    bool WakePosted = false;
    bool Closed = false;
    // UI thread only.
    TPixelBuffer Shown;
    TOnRenderEvent OnUpdate;
    const TRenderVisuals* Sender = nullptr;

    // UI thread: hands the newest frame to OnUpdate. Frames the UI thread had no time for are
    // skipped, so a busy UI thread never makes frames pile up.
    void Deliver() {
        {
            std::lock_guard guard(Lock);
            WakePosted = false;
            if (Closed || !HasFrame) {
                return;
            }
            std::swap(Ready, Shown);
            HasFrame = false;
        }
        if (OnUpdate) {
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(Shown.Pixels.data());
            OnUpdate(*Sender, std::span<const std::uint8_t>(bytes, Shown.Pixels.size() * 4),
                     Shown.Width, Shown.Height, Shown.Width * 4);
        }
    }
};

TRenderVisuals::TRenderVisuals(IAudioEngine* engine, IUiThread& ui, std::int32_t width,
                               std::int32_t height, std::uint32_t delayMs, std::uint64_t fluidSeed,
                               std::function<std::int64_t()> clockMs)
    : FSpectrumPalette(MakeSpectrumPalette()), FEngine(engine), FUi(ui), FWidth(std::max(width, 1)),
      FHeight(std::max(height, 1)), FDelay(delayMs), FData(FWidth, FHeight, kEmptyFrameColor),
      FFluid(std::make_unique<TFluid>(fluidSeed, std::move(clockMs))),
      FSamples(static_cast<std::size_t>(FWidth)), FFft(kVisualsFftBins),
      FMailbox(std::make_shared<TMailbox>()) {
    FMailbox->Sender = this;
    FMailbox->Ready = FData;
}

TRenderVisuals::~TRenderVisuals() {
    StopThread();
    std::lock_guard guard(FMailbox->Lock);
    FMailbox->Closed = true;
}

void TRenderVisuals::SetVisualMode(TSpectrum value) {
    if (value == FVisualMode.load()) {
        return;
    }
    {
        std::lock_guard guard(FLock);
        FSpectrumPos = 0;
        FVisualMode = value;
        ClearFrame(FData);
        if (FSonique) {
            FSonique->SetActive(value == TSpectrum::tspSonique);
        }
    }
    if (value == TSpectrum::tspNone) {
        StopThread();
    } else {
        StartThread();
    }
}

void TRenderVisuals::SetOnUpdate(TOnRenderEvent onUpdate) {
    FMailbox->OnUpdate = std::move(onUpdate);
}

void TRenderVisuals::SetPlugin(std::shared_ptr<IVisualPlugin> plugin) {
    std::lock_guard guard(FLock);
    FSonique = std::move(plugin);
    if (FSonique) {
        FSonique->SetActive(FVisualMode.load() == TSpectrum::tspSonique);
    }
}

void TRenderVisuals::RenderToBitmap(TPixelBuffer& bitmap) const {
    bitmap = FMailbox->Shown;
}

std::uint32_t TRenderVisuals::SpectrumPos() const {
    std::lock_guard guard(FLock);
    return FSpectrumPos;
}

void TRenderVisuals::StartThread() {
    if (FThread.joinable()) {
        return;
    }
    FThread = std::jthread([this](const std::stop_token& stop) { Execute(stop); });
}

void TRenderVisuals::StopThread() {
    if (!FThread.joinable()) {
        return;
    }
    FThread.request_stop();
    FThread.join();
    FThread = std::jthread();
}

void TRenderVisuals::Execute(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
        try {
            if (FParentVisible.load() && FVisualMode.load() != TSpectrum::tspNone) {
                {
                    std::lock_guard guard(FLock);
                    RenderFrame();
                }
                Publish();
            }
        } catch (const std::exception&) {
            // A failing frame is skipped; the next one starts afresh.
            Trace("Render Visuals Error");
        }
        std::unique_lock lock(FSleepLock);
        FSleep.wait_for(lock, stop, std::chrono::milliseconds(FDelay), [] { return false; });
    }
}

void TRenderVisuals::RenderFrame() {
    const TSpectrum mode = FVisualMode.load();
    if (FEngine == nullptr || mode == TSpectrum::tspNone) {
        return;
    }
    const bool mapVisible = FMapVisible.load();
    if (mapVisible || mode != TSpectrum::tsp3d) {
        ClearFrame(FData);
    }
    if (mapVisible) {
        return;
    }
    const TEngineHandle channel = FChannel.load();
    if (mode == TSpectrum::tspWaveform) {
        // A stale channel or an engine with nothing to give leaves silence.
        std::fill(FSamples.begin(), FSamples.end(), std::int16_t{0});
        FEngine->ChannelGetData(channel, FSamples.data(),
                                static_cast<std::uint32_t>(FSamples.size() * 2));
        DrawWaveform(FData, FSpectrumPalette, FSamples);
        return;
    }
    if (mode == TSpectrum::tspSonique) {
        if (FSonique) {
            FSonique->Render(FData, channel);
        }
        return;
    }
    std::fill(FFft.begin(), FFft.end(), 0.0F);
    FEngine->ChannelGetData(channel, FFft.data(), kDataFft2048);
    switch (mode) {
    case TSpectrum::tspFFT:
        DrawFFT(FData, FSpectrumPalette, FFft);
        break;
    case TSpectrum::tspLogarithmic:
        DrawLogarithmic(FData, FSpectrumPalette, FFft);
        break;
    case TSpectrum::tsp3d:
        FSpectrumPos = Draw3d(FData, FSpectrumPalette, FFft, FSpectrumPos);
        break;
    case TSpectrum::tspFluid:
        FFluid->process(FFft);
        FFluid->Render(FData);
        break;
    default:
        break;
    }
}

void TRenderVisuals::Publish() {
    bool wake = false;
    {
        std::lock_guard frameGuard(FLock);
        std::lock_guard guard(FMailbox->Lock);
        FMailbox->Ready.Pixels.resize(FData.Pixels.size());
        std::memcpy(FMailbox->Ready.Pixels.data(), FData.Pixels.data(),
                    FData.Pixels.size() * sizeof(std::uint32_t));
        FMailbox->Ready.Width = FData.Width;
        FMailbox->Ready.Height = FData.Height;
        FMailbox->HasFrame = true;
        wake = !FMailbox->WakePosted;
        FMailbox->WakePosted = true;
    }
    if (wake) {
        FUi.Post([mailbox = FMailbox] { mailbox->Deliver(); });
    }
}
