/*
 * Checks the spectrum visuals: the drawing functions for the waveform, FFT, logarithmic, 3D
 * spectrogram and fluid modes, and TRenderVisuals, which draws on its own thread from an engine's
 * PCM and FFT data. Each finished frame goes to a handler run on the UI thread. Single frames are
 * compared against stored FNV-1a hashes and a few probed pixels. The thread tests pump a queued UI
 * thread until enough frames arrive, then compare the last one with a frame drawn directly. A
 * renderer runs only while a mode other than none is selected, and a plugin draws the frame in its
 * own mode.
 */
#include "visuals/URenderVisuals.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <thread>
#include <utility>

#include "FakeAudioEngine.h"

namespace {

constexpr std::int32_t kW = kVisualsWidth;
constexpr std::int32_t kH = kVisualsHeight;
constexpr TEngineHandle kChannel = 5;

// Built once and shared, since every drawing call takes a palette.
const TSpectrumPalette& Palette() {
    static const TSpectrumPalette palette = MakeSpectrumPalette();
    return palette;
}

// FNV-1a over the frame's bytes as handed to the UI (B, G, R, A per pixel).
std::uint64_t FrameHash(const TPixelBuffer& frame) {
    std::uint64_t hash = 0xCBF29CE484222325ULL;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(frame.Pixels.data());
    for (std::size_t i = 0; i < frame.Pixels.size() * 4; ++i) {
        hash = (hash ^ bytes[i]) * 0x100000001B3ULL;
    }
    return hash;
}

// A stereo sine of period 73 frames, both channels equal, as the engine's PCM read gives it.
std::vector<std::int16_t> SinePcm() {
    // kW entries hold kW / 2 stereo frames, two entries per frame.
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(kW));
    for (std::size_t n = 0; n < pcm.size(); ++n) {
        // n / 2 is integer division, so the left and right entries of a frame share one phase.
        const double phase = 2.0 * 3.14159265358979 * static_cast<double>(n / 2) / 73.0;
        pcm[n] = static_cast<std::int16_t>(std::lround(20000.0 * std::sin(phase)));
    }
    return pcm;
}

// The spectrum of that sine: a peak in bin 23 over a low, uneven noise floor.
std::vector<float> SineFft() {
    // The noise cycles through 0.0004 × 1..7 from bin to bin, and bins 22 and 24 flank the peak.
    std::vector<float> fft(kVisualsFftBins);
    for (std::size_t k = 0; k < fft.size(); ++k) {
        fft[k] = 0.0004F * static_cast<float>(1 + k % 7);
    }
    fft[22] = 0.12F;
    fft[23] = 0.5F;
    fft[24] = 0.12F;
    return fft;
}

TPixelBuffer Empty() {
    // A full-size frame of the background colour, the state every drawing starts from.
    return TPixelBuffer(kW, kH, kEmptyFrameColor);
}

TPixelBuffer WaveformFrame(const std::vector<std::int16_t>& pcm) {
    TPixelBuffer frame = Empty();
    DrawWaveform(frame, Palette(), pcm);
    return frame;
}

TPixelBuffer FftFrame(const std::vector<float>& fft) {
    TPixelBuffer frame = Empty();
    DrawFFT(frame, Palette(), fft);
    return frame;
}

TPixelBuffer LogFrame(const std::vector<float>& fft) {
    TPixelBuffer frame = Empty();
    DrawLogarithmic(frame, Palette(), fft);
    return frame;
}

// Three spectrogram columns from the left edge.
TPixelBuffer SpectrogramFrame(const std::vector<float>& fft) {
    TPixelBuffer frame = Empty();
    std::uint32_t pos = 0;
    for (int i = 0; i < 3; ++i) {
        // Draw3d returns the next column, which is passed back in so the calls fill successive
        // columns.
        pos = Draw3d(frame, Palette(), fft, pos);
    }
    return frame;
}

// Twelve frames of the fluid visual with a fixed seed and clock: ten quiet, then the sine.
TPixelBuffer FluidFrame(const std::vector<float>& fft) {
    // Seed 2024 and a clock stuck at 500 ms make the frames repeatable.
    TFluid fluid(2024, [] { return std::int64_t{500}; });
    TPixelBuffer frame = Empty();
    for (int i = 0; i < 12; ++i) {
        // Ten empty spectra first, then the sine's.
        fluid.process(i < 10 ? std::vector<float>(kVisualsFftBins) : fft);
        fluid.Render(frame);
    }
    return frame;
}

struct TProbe {
    std::int32_t X;
    std::int32_t Y;
    std::uint32_t Color;
};

struct TGolden {
    const char* Name;
    std::function<TPixelBuffer()> Draw;
    std::uint64_t Hash;
    std::vector<TProbe> Probes;
};

// Set TUNELARK_UPDATE_GOLDEN=1 to print the hashes of the current drawing code instead of
// checking them; paste the printed values into the table after checking the probes still pass.
TEST(RenderVisuals, ModesMatchTheirGoldenFrames) {
    // Only the variable's presence is checked, so any value turns printing on.
    const bool update = std::getenv("TUNELARK_UPDATE_GOLDEN") != nullptr;
    const std::uint32_t red = 0xFFFE0200;    // palette 127: top of a full-height column
    const std::uint32_t cursor = 0xFFFFFFF8; // palette 255
    const std::vector<TGolden> goldens = {
        {"waveform-sine",
         [] { return WaveformFrame(SinePcm()); },
         0x5110A26B0455CA45ULL,
         {{0, 126, 0xFF02FE00}, {1, 126, 0xFF02FE00}}},
        {"fft-sine",
         [] { return FftFrame(SineFft()); },
         0x90BEE36DD75FA4DCULL,
         {{44, 0, red}, {44, 253, 0x00000000}, {700, 0, kEmptyFrameColor}}},
        {"logarithmic-sine",
         [] { return LogFrame(SineFft()); },
         0x3EEBA58D99E6086DULL,
         {{23, 0, kEmptyFrameColor}, {24, 253, kEmptyFrameColor}}},
        {"3d-sine",
         [] { return SpectrogramFrame(SineFft()); },
         0x5FDAF38E6FFE90FFULL,
         {{0, 22, cursor}, {3, 100, cursor}, {4, 0, kEmptyFrameColor}}},
        {"fluid-sine", [] { return FluidFrame(SineFft()); }, 0x25DFE2FBF5C908E9ULL, {}},
    };
    for (const auto& golden : goldens) {
        SCOPED_TRACE(golden.Name);
        const TPixelBuffer frame = golden.Draw();
        // Every mode must fill exactly kW × kH pixels.
        ASSERT_EQ(frame.Pixels.size(), static_cast<std::size_t>(kW * kH));
        // The probes run in both modes, so a newly printed hash still has to pass them.
        for (const auto& probe : golden.Probes) {
            EXPECT_EQ(frame.At(probe.X, probe.Y), probe.Color)
                << std::hex << "at " << std::dec << probe.X << ", " << probe.Y;
        }
        if (update) {
            std::printf("%s: 0x%016llXULL\n", golden.Name,
                        static_cast<unsigned long long>(FrameHash(frame)));
        } else {
            // Printed in hex to match the table.
            EXPECT_EQ(FrameHash(frame), golden.Hash) << std::hex;
        }
    }
}

TEST(RenderVisuals, SilenceGivesPlainBackgroundOrTheCentreLine) {
    const std::vector<float> silence(kVisualsFftBins);
    // With no signal the spectrum modes leave the background untouched.
    EXPECT_EQ(FftFrame(silence).Pixels, Empty().Pixels);
    EXPECT_EQ(LogFrame(silence).Pixels, Empty().Pixels);

    // One pixel above the centre: row 126 of 254, in the first palette colour.
    const TPixelBuffer wave = WaveformFrame(std::vector<std::int16_t>(kW));
    for (std::int32_t y = 0; y < kH; ++y) {
        for (std::int32_t x = 0; x < kW; ++x) {
            ASSERT_EQ(wave.At(x, y), y == 126 ? 0xFF02FE00u : kEmptyFrameColor) << x << ", " << y;
        }
    }
    // Missing input reads as silence too.
    EXPECT_EQ(WaveformFrame({}).Pixels, wave.Pixels);
    // An empty FFT vector draws the same as an all-zero one.
    EXPECT_EQ(FftFrame({}).Pixels, Empty().Pixels);
}

TEST(RenderVisuals, WaveformJoinsSamplesWithVerticalRuns) {
    std::vector<std::int16_t> pcm(kW, 0);
    pcm[1] = 32767; // target row 0: a run from 126 up to 0 in column 1
    pcm[3] = -1;    // target row 127, the centre
    const TPixelBuffer frame = WaveformFrame(pcm);
    for (std::int32_t y = 0; y < kH; ++y) {
        // Column 1 is lit from row 0 down to 125 and nowhere else.
        ASSERT_EQ(frame.At(1, y) != kEmptyFrameColor, y <= 125) << y;
    }
    // Entry (127 × 2 + 1) × 127 / 254 = 32385 / 254, which is 127 in integer arithmetic.
    EXPECT_EQ(frame.At(1, 0), Palette()[(127 * 2 + 1) * 127 / kH]);
    // Column 2 runs back down to row 126.
    EXPECT_NE(frame.At(2, 1), kEmptyFrameColor);
    EXPECT_EQ(frame.At(2, 0), kEmptyFrameColor);
    // The centre line is transparent.
    EXPECT_EQ(frame.At(3, 127), Palette()[0]);
}

TEST(RenderVisuals, SpectrogramCursorWrapsToColumnZero) {
    TPixelBuffer frame = Empty();
    // 735 is the last column, so the returned cursor wraps to 0.
    const std::uint32_t next = Draw3d(frame, Palette(), SineFft(), 735);
    EXPECT_EQ(next, 0u);
    for (std::int32_t y = 0; y < kH; ++y) {
        // The wrapped column 0 is painted entirely in entry 255 as the cursor.
        ASSERT_EQ(frame.At(0, y), Palette()[255]);
    }
    EXPECT_EQ(frame.At(735, 22), Palette()[255]); // the peak at full height
    // Bin 201 holds 0.0024: height trunc(sqrt(0.0024) × 762) = 37, entry 128 + 37 × 127 / 254.
    EXPECT_EQ(frame.At(735, 200), Palette()[146]);
    // Column 1 is untouched by this call.
    EXPECT_EQ(frame.At(1, 0), kEmptyFrameColor);
}

TEST(RenderVisuals, PaletteRuns) {
    const TSpectrumPalette& palette = Palette();
    // Checks the first and last entry of each run: 0, then 1..127, then four runs of 32 starting
    // at 128.
    const std::pair<std::size_t, std::uint32_t> entries[] = {
        {0, 0x00000000},   {1, 0xFF02FE00},   {64, 0xFF800000 | 0x8000}, {127, 0xFFFE0200},
        {128, 0xFF000000}, {159, 0xFF0000F8}, {160, 0xFF000000},         {191, 0xFFF80000},
        {192, 0xFFFF00F8}, {223, 0xFFFFF800}, {224, 0xFFFFFF00},         {255, 0xFFFFFFF8},
    };
    for (const auto& [index, color] : entries) {
        EXPECT_EQ(palette[index], color) << index;
    }
}

TEST(RenderVisuals, ModeTagsAndCaptions) {
    // 4 maps to tsp3d, while 7 and -1 are outside the known tags and give nullopt.
    EXPECT_EQ(SpectrumFromInt(4), TSpectrum::tsp3d);
    EXPECT_EQ(SpectrumFromInt(7), std::nullopt);
    EXPECT_EQ(SpectrumFromInt(-1), std::nullopt);
    EXPECT_EQ(SpectrumCaption(TSpectrum::tspNone), "Disabled");
    EXPECT_EQ(SpectrumCaption(TSpectrum::tspFluid), "Fluid Dynamics");
}

// The renderer's thread against a scripted engine; this thread is the UI thread.
class RenderVisualsThread : public testing::Test {
protected:
    // Only kChannel is given data in the engine.
    RenderVisualsThread() { FEngine.SetData(kChannel, SinePcm(), SineFft()); }

    // Every renderer is bound to kChannel and reports to this fixture's handler.
    std::unique_ptr<TRenderVisuals> Make(IAudioEngine* engine, std::uint32_t delayMs = 1) {
        auto renderer =
            std::make_unique<TRenderVisuals>(engine, FUi, kW, kH, delayMs, 11, [] { return 0; });
        renderer->SetChannel(kChannel);
        // The handler copies the bytes into FLast so the frame outlives the span.
        renderer->SetOnUpdate([this](const TRenderVisuals&, std::span<const std::uint8_t> data,
                                     std::int32_t width, std::int32_t height, std::int32_t pitch) {
            ++FFrames;
            FLast = TPixelBuffer(width, height);
            // Rows must be packed at four bytes per pixel, with no padding.
            ASSERT_EQ(pitch, width * 4);
            ASSERT_EQ(data.size(), static_cast<std::size_t>(pitch * height));
            std::memcpy(FLast.Pixels.data(), data.data(), data.size());
        });
        return renderer;
    }

    bool WaitFrames(int count) {
        // Counts from the frames already seen, so it waits for count new ones.
        const int target = FFrames + count;
        // Pumps UI work for up to 5000 ms and returns false if the frames never come.
        return FUi.PumpUntil([&] { return FFrames >= target; }, 5000);
    }

    TFakeAudioEngine FEngine;
    TQueuedUiThread FUi;
    int FFrames = 0;
    TPixelBuffer FLast;
};

TEST_F(RenderVisualsThread, RunsOnlyWhileAVisualIsSelectedAndDeliversFinishedFrames) {
    auto renderer = Make(&FEngine);
    EXPECT_FALSE(renderer->Running());
    // Pumping 30 ms with no mode selected must deliver nothing.
    FUi.PumpUntil([] { return false; }, 30);
    EXPECT_EQ(FFrames, 0);

    renderer->SetVisualMode(TSpectrum::tspFFT);
    EXPECT_TRUE(renderer->Running());
    ASSERT_TRUE(WaitFrames(3));
    // A delivered frame must equal a direct DrawFFT of the same data.
    EXPECT_EQ(FLast.Pixels, FftFrame(SineFft()).Pixels);
    TPixelBuffer copy;
    // Must give the same pixels as the last delivered frame.
    renderer->RenderToBitmap(copy);
    EXPECT_EQ(copy.Pixels, FLast.Pixels);

    renderer->SetVisualMode(TSpectrum::tspWaveform);
    ASSERT_TRUE(
        FUi.PumpUntil([&] { return FLast.Pixels == WaveformFrame(SinePcm()).Pixels; }, 5000));

    renderer->SetVisualMode(TSpectrum::tspNone);
    EXPECT_FALSE(renderer->Running());
    // Drains hand-overs queued before the stop, so no frame may arrive after this point.
    FUi.RunPending();
    const int frames = FFrames;
    FUi.PumpUntil([] { return false; }, 50);
    EXPECT_EQ(FFrames, frames);
}

TEST_F(RenderVisualsThread, StaleChannelOrNoEngineDrawSilence) {
    auto renderer = Make(&FEngine);
    // Channel 99 has no data, so the waveform draws as for empty input.
    renderer->SetChannel(99);
    renderer->SetVisualMode(TSpectrum::tspWaveform);
    ASSERT_TRUE(WaitFrames(2));
    EXPECT_EQ(FLast.Pixels, WaveformFrame({}).Pixels);
    renderer.reset();

    // With no engine, the logarithmic mode draws the bare background.
    auto without = Make(nullptr);
    without->SetVisualMode(TSpectrum::tspLogarithmic);
    ASSERT_TRUE(WaitFrames(2));
    EXPECT_EQ(FLast.Pixels, Empty().Pixels);
}

TEST_F(RenderVisualsThread, MapVisibleBlanksEveryMode) {
    auto renderer = Make(&FEngine);
    // While the map is shown, every mode delivers only the background.
    renderer->SetMapVisible(true);
    for (const TSpectrum mode : {TSpectrum::tspFFT, TSpectrum::tsp3d, TSpectrum::tspFluid}) {
        renderer->SetVisualMode(mode);
        ASSERT_TRUE(WaitFrames(2));
        EXPECT_EQ(FLast.Pixels, Empty().Pixels) << static_cast<int>(mode);
    }
}

TEST_F(RenderVisualsThread, SameModeKeepsTheSweepAndANewModeRestartsIt) {
    auto renderer = Make(&FEngine);
    renderer->SetVisualMode(TSpectrum::tsp3d);
    ASSERT_TRUE(WaitFrames(3));
    // Hidden window: the thread runs but draws nothing, so the sweep stands still.
    renderer->SetParentVisible(false);
    // Read right after hiding, then updated by the loop below until it stops moving.
    std::uint32_t pos = renderer->SpectrumPos();
    // A frame begun before the window hid may still finish: wait until the sweep stands still.
    ASSERT_TRUE(FUi.PumpUntil(
        [&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            const std::uint32_t now = renderer->SpectrumPos();
            // std::exchange stores the new reading and returns the old one, so this is true once
            // two readings 20 ms apart agree.
            return std::exchange(pos, now) == now;
        },
        5000));
    // The three frames waited for leave the sweep at column 3 or later.
    EXPECT_GE(pos, 3u);
    renderer->SetVisualMode(TSpectrum::tsp3d);
    // Choosing the mode that is already active must not move the sweep.
    EXPECT_EQ(renderer->SpectrumPos(), pos);
    renderer->SetVisualMode(TSpectrum::tspFFT);
    renderer->SetVisualMode(TSpectrum::tsp3d);
    // Leaving 3D and coming back resets the sweep to column 0.
    EXPECT_EQ(renderer->SpectrumPos(), 0u);
}

TEST_F(RenderVisualsThread, DestroyWhileRunningStopsCleanlyAndDropsQueuedFrames) {
    // A delay of 0 gives fast frames, so one may still be queued when the renderer is destroyed.
    auto renderer = Make(&FEngine, 0);
    renderer->SetVisualMode(TSpectrum::tspFluid);
    ASSERT_TRUE(WaitFrames(2));
    renderer.reset();
    const int frames = FFrames;
    FUi.RunPending(); // a hand-over queued before the stop must not reach the old handler
    EXPECT_EQ(FFrames, frames);
}

class TRecordingPlugin final : public IVisualPlugin {
public:
    void SetActive(bool active) override { Active.push_back(active); }
    // Called on the renderer's thread: it marks one pixel and records the channel.
    void Render(TPixelBuffer& frame, TEngineHandle channel) override {
        frame.At(0, 0) = 0xFF123456;
        Channel = channel;
    }
    std::vector<bool> Active;
    // Atomic because it is written on the renderer's thread and read on the test's.
    std::atomic<TEngineHandle> Channel{0};
};

TEST_F(RenderVisualsThread, PluginIsActiveExactlyInItsModeAndDrawsTheFrame) {
    auto renderer = Make(&FEngine);
    auto plugin = std::make_shared<TRecordingPlugin>();
    renderer->SetPlugin(plugin);
    renderer->SetVisualMode(TSpectrum::tspSonique);
    ASSERT_TRUE(WaitFrames(2));
    EXPECT_EQ(FLast.At(0, 0), 0xFF123456u);
    // Only the plugin's pixel changes, and the rest stays background.
    EXPECT_EQ(FLast.At(1, 0), kEmptyFrameColor);
    EXPECT_EQ(plugin->Channel.load(), kChannel);
    renderer->SetVisualMode(TSpectrum::tspFFT);
    renderer->SetVisualMode(TSpectrum::tspNone);
    // One false comes before the true for entering Sonique, then switching to FFT and to none adds
    // a false each.
    EXPECT_EQ(plugin->Active, (std::vector<bool>{false, true, false, false}));
}

} // namespace
