#pragma once

#include <memory>
#include <string>

#include "player/UFavorites.h"
#include "player/USchedule.h"

class TPlaybackController;

// Writes a short WAV of beeps (a bundled sound made on the spot): what the alarm plays when
// its station cannot be played. False when the file cannot be written.
bool WriteAlarmTone(const std::string& path);

// The alarm made audible: when it is due it plays its station (a favourite with that address
// plays as the favourite) from silence, raises the volume step by step and, when the station
// fails or has not started playing after kFallbackSeconds, plays the alarm tone instead: a user
// must wake up. Snooze and Stop silence it and give the user's volume back. UI thread.
class TAlarmPlayer {
public:
    static constexpr std::time_t kFallbackSeconds = 20;

    // toneFile: where the fallback tone is written when needed. All parts outlive this object.
    TAlarmPlayer(TAlarm& alarm, TPlaybackController& player, const TFavoriteList& favorites,
                 std::string toneFile);

    // Every second or so: starts a due alarm and moves the volume on.
    void Tick();
    void Snooze();
    void Stop();
    [[nodiscard]] bool Ringing() const { return FAlarm.State() == TAlarm::TState::Ringing; }
    [[nodiscard]] bool Active() const { return FAlarm.State() != TAlarm::TState::Idle; }
    // The tone plays in place of the station.
    [[nodiscard]] bool PlaysTone() const { return FTone; }
    [[nodiscard]] TAlarm& Alarm() { return FAlarm; }

private:
    void Start();
    void Silence();

    TAlarm& FAlarm;
    TPlaybackController& FPlayer;
    const TFavoriteList& FFavorites;
    const std::string FToneFile;
    float FUserVolume = -1; // the volume before the alarm took it; < 0 when it has not
    bool FTone = false;
};
