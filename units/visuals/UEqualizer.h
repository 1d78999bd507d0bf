#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/USettingsKeys.h"
#include "engine/UAudioEngine.h"

// The ten-band graphic equalizer: band values, presets, the gains sent to the audio engine and
// the preview curve of the equalizer window. Everything here except TEqualizer is pure data or a
// pure function (any thread).

// Slider units, index 0 = lowest band: -100 .. +100, 0 is flat.
using TBands = std::array<std::int8_t, kEqualizerBandCount>;

inline constexpr std::int32_t kBandMin = -100;
inline constexpr std::int32_t kBandMax = 100;

// Centre of each band, Hz.
inline constexpr std::array<std::int32_t, kEqualizerBandCount> BandFrequencies{
    80, 170, 310, 600, 1000, 3000, 7000, 12000, 14000, 16000};
// Every band spans 18 semitones.
inline constexpr float kBandBandwidth = 18.0F;

// Range in dB that a band at full travel reaches; the window offers 5 .. 15, 15 by default.
inline constexpr std::int32_t kEqualizerRangeMin = 5;
inline constexpr std::int32_t kEqualizerRangeMax = 15;
inline constexpr std::int32_t kEqualizerDefaultRange = 15;
// The engine's parametric band refuses gains outside ±15 dB.
inline constexpr float kEngineGainLimitDb = 15.0F;

struct TEqualizerPreset {
    std::string_view Name; // shown as it stands, not localised
    TBands Bands;
};

inline constexpr std::size_t kEqualizerPresetCount = 19;

// The order is the order of the preset list; the index selects a preset.
inline constexpr std::array<TEqualizerPreset, kEqualizerPresetCount> EqualizerPresets{{
    {"None", {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    {"Classical", {0, 0, 0, 0, 0, -10, 40, 40, 40, 50}},
    {"Club", {0, 0, -10, -20, -20, -20, -10, 0, 0, 0}},
    {"Dance", {-50, -40, -20, 5, 0, 20, 30, 20, 0, 0}},
    {"Full Bass", {-50, -50, -50, -30, -10, 10, 30, 50, 50, 50}},
    {"Full Bass & Treble", {-30, -20, 0, 30, 20, -10, -40, -50, -50, -50}},
    {"Full Treble", {50, 50, 50, 20, -10, -50, -80, -80, -80, -90}},
    {"Laptop speakers/headphones", {-15, -50, -25, 20, 10, -5, -15, -30, -50, -60}},
    {"Large Hall", {-50, -50, -30, -20, 0, 20, 30, 30, 0, 0}},
    {"Live", {30, 0, -10, -15, -20, -20, -10, -5, -5, 0}},
    {"Loudness", {-90, -70, -50, -20, 0, -10, -20, -50, -70, -90}},
    {"Party", {-30, -30, 0, 0, 0, 0, 0, 0, -30, -30}},
    {"Pop", {10, -15, -25, -25, -15, 10, 20, 20, 10, 10}},
    {"Reggae", {0, 0, 5, 30, 0, -30, -30, 0, 0, 0}},
    {"Rock", {-40, -30, 30, 40, 20, -20, -40, -40, -40, -40}},
    {"Ska", {10, 20, 10, 0, -10, -20, -30, -35, -30, -25}},
    {"Soft", {-15, -5, 5, 15, 5, -15, -30, -40, -45, -50}},
    {"Soft Rock", {-15, -15, -10, 5, 15, 25, 15, 5, -10, -30}},
    {"Techno", {-30, -30, 0, 30, 20, 0, -20, -30, -30, -20}},
}};

// Gain in dB sent for one band: -band × range / 100. Negative band values boost: the sliders
// show -100 at the top, and the presets are written that way ("Full Bass" holds -50 for the
// bass bands, "Loudness" -90 at both ends). A band at -100 boosts by the full range, one at
// +100 cuts by it; kept within the engine's ±15 dB (a range read from the settings file is not
// checked, so it may exceed 15).
[[nodiscard]] float BandGainDb(std::int32_t band, std::int32_t range);

// Index of the first preset whose ten values equal bands exactly; none when no preset matches.
[[nodiscard]] std::optional<std::size_t> MatchingPreset(const TBands& bands);

// The label under a band's slider: "80" … "1000" up to 1000 Hz, "3K" … "16K" above.
[[nodiscard]] std::string BandLabel(std::int32_t frequencyHz);

// True when all ten bands are 0 (the equalizer is then switched off).
[[nodiscard]] bool IsFlat(const TBands& bands);

// The preview curve in the pixels of the off-screen bitmap the window draws (twice the image
// size, for sharp lines on high-density screens). Grid lines run from y = 0 to y = Height.
struct TPreviewPoint {
    float X = 0.0F;
    std::int32_t Y = 0;
};
struct TPreviewCurve {
    std::int32_t Width = 0;
    std::int32_t Height = 0;
    std::array<float, kEqualizerBandCount> GridX{};          // vertical grid line per band
    std::array<TPreviewPoint, kEqualizerBandCount> Points{}; // the polyline, band order
};
inline constexpr std::uint32_t kPreviewGridColor = 0xFF808080;
inline constexpr std::uint32_t kPreviewCurveColor = 0xFF008000;
// imageWidth × imageHeight is the preview image's size; -100 maps to the top edge, +100 to the
// bottom edge. A non-positive size gives an empty curve (Width or Height 0).
[[nodiscard]] TPreviewCurve PreviewCurve(const TBands& bands, double imageWidth,
                                         double imageHeight);

// The equalizer on one audio channel: ten peaking bands and a (silent) reverb, added to the
// channel at construction and removed at destruction. UI thread only. The engine must outlive
// the object. Every effect call's result is ignored: one failing band does not stop the others,
// and the channel may already be gone when the object is destroyed.
class TEqualizer {
public:
    TEqualizer(IAudioEngine& engine, TEngineHandle channel);
    ~TEqualizer();
    TEqualizer(const TEqualizer&) = delete;
    TEqualizer& operator=(const TEqualizer&) = delete;

    // Stores the range (dB) and sends all ten gains (unless an update is open).
    void SetRange(std::int32_t range);
    // Stores the ten band values and sends all ten gains (unless an update is open).
    void SetBands(const TBands& bands);
    // Between BeginUpdate and EndUpdate changes are stored only; EndUpdate sends them once.
    void BeginUpdate();
    void EndUpdate();

    [[nodiscard]] TEngineHandle Channel() const { return FChannel; }
    [[nodiscard]] std::int32_t Range() const { return FRange; }
    [[nodiscard]] const TBands& Bands() const { return FBands; }
    // 0..9 the bands, 10 the reverb; 0 where the engine refused the effect.
    [[nodiscard]] const std::array<TEngineHandle, kEqualizerBandCount + 1>& Handles() const {
        return FHandles;
    }

private:
    void ApplyGains();

    IAudioEngine& FEngine;
    const TEngineHandle FChannel;
    std::int32_t FRange = 0;
    TBands FBands{};
    std::array<TEngineHandle, kEqualizerBandCount + 1> FHandles{};
    bool FBeginUpdate = false;
};

class TIniFile;

// The main window's equalizer: the band values and range the user set, whether the equalizer
// is in use, and the live TEqualizer on the playing channel. It survives channel changes and
// is kept in the settings file (section "Equalizer"). UI thread only.
class TEqualizerState {
public:
    // playingChannel answers the channel that is playing now, 0 when playback is not running.
    TEqualizerState(IAudioEngine* engine, std::function<TEngineHandle()> playingChannel);

    [[nodiscard]] const TBands& EqualizerBands() const { return FEqualizerBands; }
    [[nodiscard]] std::int32_t EqualizerRange() const { return FEqualizerRange; }
    [[nodiscard]] bool UseEqualizer() const { return FUseEqualizer; }
    [[nodiscard]] const TEqualizer* Equalizer() const { return FEqualizer.get(); }

    // Stored; sent at once while playback runs and the equalizer is in use.
    void SetEqualizerBands(const TBands& value);
    void SetEqualizerRange(std::int32_t value);
    // A change rebuilds the equalizer on the playing channel (ApplyEqualizer).
    void SetUseEqualizer(bool value);
    // Replaces the live equalizer: a new one on channel (the playing one when 0 is given and
    // playback runs) with range and bands sent once. Called for every newly opened channel.
    void ApplyEqualizer(TEngineHandle channel = 0);
    // At shutdown: removes the effects.
    void Release() { FEqualizer.reset(); }

    // Called after every change made through the setters (not by Load): the owner saves.
    void SetOnChange(std::function<void()> onChange) { FOnChange = std::move(onChange); }

    // Bands and range go into the fields directly; UseEqualizer through SetUseEqualizer.
    void Load(TIniFile& ini);
    void Save(TIniFile& ini) const;

private:
    TEqualizer* LiveEqualizer();

    IAudioEngine* const FEngine;
    const std::function<TEngineHandle()> FPlayingChannel;
    TBands FEqualizerBands{};
    std::int32_t FEqualizerRange = 15;
    bool FUseEqualizer = false;
    std::unique_ptr<TEqualizer> FEqualizer;
    std::function<void()> FOnChange;
};
