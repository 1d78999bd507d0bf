/*
 * Plays the alarm through the playback controller. Tick is called repeatedly: it starts the
 * station when TAlarm says so, ramps its volume, and switches to a generated beep file when the
 * station fails. The user's volume is saved at the first Start and restored by Silence, which both
 * Snooze and Stop end with.
 */
#include "player/UAlarmPlayer.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <numbers>
#include <vector>

#include "core/UTrace.h"
#include "player/UPlaybackController.h"

namespace {

// Least significant byte first: 0x1234 written as 2 bytes gives 0x34, then 0x12.
void PutLe(std::vector<char>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

} // namespace

bool WriteAlarmTone(const std::string& path) {
    // A minute of 880 Hz beeps, half a second on and half off: 16-bit mono at 16 kHz.
    constexpr std::uint32_t kRate = 16000;
    constexpr std::uint32_t kSeconds = 60;
    constexpr std::uint32_t kSamples = kRate * kSeconds;
    std::vector<char> wav;
    wav.reserve(44 + kSamples * 2);
    wav.insert(wav.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after this field: the 36 header bytes that follow plus the
    // samples.
    PutLe(wav, 36 + kSamples * 2, 4);
    wav.insert(wav.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    PutLe(wav, 16, 4);
    PutLe(wav, 1, 2); // PCM
    PutLe(wav, 1, 2); // mono
    PutLe(wav, kRate, 4);
    // Byte rate: 16000 samples of 2 bytes each is 32000 a second; block size 2 and 16 bits a
    // sample follow.
    PutLe(wav, kRate * 2, 4);
    PutLe(wav, 2, 2);
    PutLe(wav, 16, 2);
    wav.insert(wav.end(), {'d', 'a', 't', 'a'});
    PutLe(wav, kSamples * 2, 4);
    for (std::uint32_t i = 0; i < kSamples; ++i) {
        // The tone is on for samples 0 to 7999, off for 8000 to 15999, and so on.
        const bool on = (i / (kRate / 2)) % 2 == 0;
        const double value = on ? 0.5 * std::sin(2 * std::numbers::pi * 880.0 * i / kRate) : 0.0;
        // Passing through int16 keeps the two's-complement pattern of negative samples.
        PutLe(wav, static_cast<std::uint16_t>(static_cast<std::int16_t>(value * 32767)), 2);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(wav.data(), static_cast<std::streamsize>(wav.size()));
    // False when the file could not be opened or written.
    return static_cast<bool>(out);
}

TAlarmPlayer::TAlarmPlayer(TAlarm& alarm, TPlaybackController& player,
                           const TFavoriteList& favorites, std::string toneFile)
    : FAlarm(alarm), FPlayer(player), FFavorites(favorites), FToneFile(std::move(toneFile)) {}

void TAlarmPlayer::Tick() {
    if (FAlarm.Check() == TAlarm::TAction::Play) {
        Start();
    }
    if (!Ringing()) {
        return;
    }
    // A station that never gets a channel is given kFallbackSeconds before it counts as failed.
    const bool failed = FPlayer.StreamFailed() ||
                        (FPlayer.Channel() == 0 && FAlarm.RingingFor() >= kFallbackSeconds);
    // FTone makes the switch to the tone happen once per ring.
    if (failed && !FTone) {
        FTone = true;
        Trace("Alarm: the station does not play; the alarm tone plays instead");
        if (WriteAlarmTone(FToneFile)) {
            FPlayer.LoadFromFile(FToneFile, false);
        }
    }
    // The tone is not ramped: a station that failed has cost the ramp's time already.
    FPlayer.SetVolume(FTone ? static_cast<float>(FAlarm.Settings().Volume) / 100.0F
                            : static_cast<float>(FAlarm.VolumeNow()) / 100.0F);
}

void TAlarmPlayer::Start() {
    Trace("Alarm: ringing");
    // A negative FUserVolume means nothing is saved yet. A later ring keeps the first saved value
    // rather than saving the alarm's own volume.
    if (FUserVolume < 0) {
        FUserVolume = FPlayer.Volume();
    }
    FTone = false;
    // Stays silent until Tick sets the ramped volume.
    FPlayer.SetVolume(0);
    FPlayer.OpenAddress(FAlarm.Settings().Url, FFavorites);
}

void TAlarmPlayer::Silence() {
    FPlayer.actPlayExecute(TPlayAction::paStop);
    FTone = false;
    if (FUserVolume >= 0) {
        FPlayer.SetVolume(FUserVolume);
        FUserVolume = -1;
    }
}

void TAlarmPlayer::Snooze() {
    if (!Ringing()) {
        return;
    }
    FAlarm.Snooze();
    Silence();
}

void TAlarmPlayer::Stop() {
    if (!Active()) {
        return;
    }
    FAlarm.Stop();
    Silence();
}
