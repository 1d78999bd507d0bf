#include "visuals/UEqualizer.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/UIniFile.h"

namespace {

constexpr std::int32_t kEffectPriority = 1;
constexpr std::size_t kReverbSlot = kEqualizerBandCount;

// The reverb is added but kept inaudible.
constexpr float kReverbMixDb = -96.0F;
constexpr float kReverbTimeMs = 1500.0F;
constexpr float kReverbHighFreqRatio = 0.1F;

} // namespace

float BandGainDb(std::int32_t band, std::int32_t range) {
    const float gain = -static_cast<float>(band) * static_cast<float>(range) / 100.0F;
    return std::clamp(gain, -kEngineGainLimitDb, kEngineGainLimitDb);
}

std::optional<std::size_t> MatchingPreset(const TBands& bands) {
    for (std::size_t i = 0; i < EqualizerPresets.size(); ++i) {
        if (EqualizerPresets[i].Bands == bands) {
            return i;
        }
    }
    return std::nullopt;
}

std::string BandLabel(std::int32_t frequencyHz) {
    if (frequencyHz <= 1000) {
        return std::to_string(frequencyHz);
    }
    return std::to_string(frequencyHz / 1000) + "K";
}

bool IsFlat(const TBands& bands) {
    return std::all_of(bands.begin(), bands.end(), [](std::int8_t band) { return band == 0; });
}

TPreviewCurve PreviewCurve(const TBands& bands, double imageWidth, double imageHeight) {
    TPreviewCurve curve;
    if (!(imageWidth > 0.0) || !(imageHeight > 0.0)) {
        return curve;
    }
    curve.Width = static_cast<std::int32_t>(std::trunc(2.0 * imageWidth));
    curve.Height = static_cast<std::int32_t>(std::trunc(2.0 * imageHeight));
    const double step = curve.Width / 9.0;
    constexpr double kSpan = -kBandMin + kBandMax;
    for (std::size_t k = 0; k < kEqualizerBandCount; ++k) {
        const auto x = static_cast<float>(static_cast<double>(k) * step);
        const double value = std::clamp<std::int32_t>(bands[k], kBandMin, kBandMax);
        // Halfway values round to the even neighbour.
        const double y = std::nearbyint((-kBandMin + value) / kSpan * curve.Height);
        curve.GridX[k] = x;
        curve.Points[k] = {x, static_cast<std::int32_t>(y)};
    }
    return curve;
}

TEqualizer::TEqualizer(IAudioEngine& engine, TEngineHandle channel)
    : FEngine(engine), FChannel(channel) {
    for (std::size_t i = 0; i < kEqualizerBandCount; ++i) {
        FHandles[i] = FEngine.ChannelSetFX(FChannel, kFxParamEq, kEffectPriority);
        TParamEqParameters band;
        band.Center = static_cast<float>(BandFrequencies[i]);
        band.Bandwidth = kBandBandwidth;
        band.Gain = 0.0F;
        FEngine.FXSetParameters(FHandles[i], band);
    }
    FHandles[kReverbSlot] = FEngine.ChannelSetFX(FChannel, kFxReverb, kEffectPriority);
    TReverbParameters reverb;
    // The input gain stays as the engine has it; a failed read leaves the default.
    static_cast<void>(FEngine.FXGetParameters(FHandles[kReverbSlot], reverb));
    reverb.ReverbMix = kReverbMixDb;
    reverb.ReverbTime = kReverbTimeMs;
    reverb.HighFreqRTRatio = kReverbHighFreqRatio;
    FEngine.FXSetParameters(FHandles[kReverbSlot], reverb);
}

TEqualizer::~TEqualizer() {
    for (const TEngineHandle handle : FHandles) {
        FEngine.ChannelRemoveFX(FChannel, handle);
    }
}

void TEqualizer::SetRange(std::int32_t range) {
    FRange = range;
    ApplyGains();
}

void TEqualizer::SetBands(const TBands& bands) {
    FBands = bands;
    ApplyGains();
}

void TEqualizer::BeginUpdate() {
    FBeginUpdate = true;
}

void TEqualizer::EndUpdate() {
    if (FBeginUpdate) {
        FBeginUpdate = false;
        ApplyGains();
    }
}

void TEqualizer::ApplyGains() {
    if (FBeginUpdate) {
        return;
    }
    for (std::size_t i = 0; i < kEqualizerBandCount; ++i) {
        // Centre and bandwidth stay as the engine reports them; only the gain changes.
        TParamEqParameters band;
        band.Center = static_cast<float>(BandFrequencies[i]);
        band.Bandwidth = kBandBandwidth;
        static_cast<void>(FEngine.FXGetParameters(FHandles[i], band));
        band.Gain = BandGainDb(FBands[i], FRange);
        FEngine.FXSetParameters(FHandles[i], band);
    }
}

TEqualizerState::TEqualizerState(IAudioEngine* engine,
                                 std::function<TEngineHandle()> playingChannel)
    : FEngine(engine), FPlayingChannel(std::move(playingChannel)) {}

TEqualizer* TEqualizerState::LiveEqualizer() {
    const TEngineHandle channel = FPlayingChannel ? FPlayingChannel() : 0;
    if (FEngine == nullptr || channel == 0 || !FUseEqualizer) {
        return nullptr;
    }
    if (!FEqualizer || FEqualizer->Channel() != channel) {
        FEqualizer = std::make_unique<TEqualizer>(*FEngine, channel);
    }
    return FEqualizer.get();
}

void TEqualizerState::SetEqualizerBands(const TBands& value) {
    FEqualizerBands = value;
    if (TEqualizer* equalizer = LiveEqualizer()) {
        equalizer->SetBands(FEqualizerBands);
    }
    if (FOnChange) {
        FOnChange();
    }
}

void TEqualizerState::SetEqualizerRange(std::int32_t value) {
    FEqualizerRange = value;
    if (TEqualizer* equalizer = LiveEqualizer()) {
        equalizer->SetRange(FEqualizerRange);
    }
    if (FOnChange) {
        FOnChange();
    }
}

void TEqualizerState::SetUseEqualizer(bool value) {
    if (value == FUseEqualizer) {
        return;
    }
    FUseEqualizer = value;
    ApplyEqualizer();
    if (FOnChange) {
        FOnChange();
    }
}

void TEqualizerState::ApplyEqualizer(TEngineHandle channel) {
    FEqualizer.reset();
    if (channel == 0 && FPlayingChannel) {
        channel = FPlayingChannel();
    }
    if (FEngine == nullptr || channel == 0) {
        return;
    }
    FEqualizer = std::make_unique<TEqualizer>(*FEngine, channel);
    FEqualizer->BeginUpdate();
    FEqualizer->SetRange(FEqualizerRange);
    FEqualizer->SetBands(FEqualizerBands);
    FEqualizer->EndUpdate();
}

void TEqualizerState::Load(TIniFile& ini) {
    for (std::size_t i = 0; i < kEqualizerBandCount; ++i) {
        const std::int32_t value =
            ini.ReadInteger(kSectionEqualizer, std::to_string(i), kDefaultEqualizerGain);
        FEqualizerBands[i] = static_cast<std::int8_t>(std::clamp(value, -100, 100));
    }
    FEqualizerRange = ini.ReadInteger(kSettingEqualizerRange.Section, kSettingEqualizerRange.Key,
                                      kSettingEqualizerRange.Default);
    SetUseEqualizer(ini.ReadBool(kSettingEqualizerEnabled.Section, kSettingEqualizerEnabled.Key,
                                 kSettingEqualizerEnabled.Default));
}

void TEqualizerState::Save(TIniFile& ini) const {
    for (std::size_t i = 0; i < kEqualizerBandCount; ++i) {
        ini.WriteInteger(kSectionEqualizer, std::to_string(i), FEqualizerBands[i]);
    }
    ini.WriteInteger(kSettingEqualizerRange.Section, kSettingEqualizerRange.Key, FEqualizerRange);
    ini.WriteBool(kSettingEqualizerEnabled.Section, kSettingEqualizerEnabled.Key, FUseEqualizer);
}
