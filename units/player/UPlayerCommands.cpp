#include "player/UPlayerCommands.h"

#include <array>

#include "player/ULayoutSwitch.h"
#include "player/UPlaybackController.h"
#include "recording/UVCR.h"

namespace {

constexpr std::array<std::string_view, kPlayerCommandCount> kNames = {
    "pcPlay",          "pcPause",         "pcPlayPause",    "pcStop",
    "pcNext",          "pcPrevious",      "pcMute",         "pcVolumeUp",
    "pcVolumeDown",    "pcRecord",        "pcSplitByTitle", "pcToggleFavorite",
    "pcDefaultPlayer", "pcMiniPlayer",    "pcTilePlayer",   "pcSleepTimerOff",
    "pcSleepTimer5",   "pcSleepTimer10",  "pcSleepTimer15", "pcSleepTimer20",
    "pcSleepTimer30",  "pcSleepTimer60",  "pcSleepTimer90", "pcSleepTimer120",
    "pcEqualizer",     "pcRecorder",      "pcNewStation",   "pcAbout",
    "pcITunes",        "pcArtistPicture", "pcFullscreen",   "pcMap"};

constexpr int kSleepEntries = 9;

TPlayerCommandState Layout(const TLayoutSwitch::TCommandState& state) {
    return {state.Enabled, state.Checked};
}

} // namespace

std::string_view PlayerCommandName(TPlayerCommand command) {
    const auto index = static_cast<std::size_t>(command);
    return index < kNames.size() ? kNames[index] : std::string_view("pcUnknown");
}

TPlayerCommand SleepTimerCommand(int tag) {
    const int clamped = tag < 0 || tag >= kSleepEntries ? 0 : tag;
    return static_cast<TPlayerCommand>(static_cast<int>(TPlayerCommand::pcSleepTimerOff) + clamped);
}

std::optional<int> SleepTimerTag(TPlayerCommand command) {
    const int tag = static_cast<int>(command) - static_cast<int>(TPlayerCommand::pcSleepTimerOff);
    if (tag < 0 || tag >= kSleepEntries) {
        return std::nullopt;
    }
    return tag;
}

TPlayerCommands::TPlayerCommands(TPlaybackController& player, TFavoriteList& favorites,
                                 TLayoutSwitch& layout, IPlayerCommandView& view)
    : FPlayer(player), FFavorites(favorites), FLayout(layout), FView(view) {}

TPlayerCommandState TPlayerCommands::State(TPlayerCommand command) const {
    using C = TPlayerCommand;
    const bool open = FPlayer.IsPlayback();
    const bool playing = FPlayer.Playstate() == TPlaystate::psPlay;
    if (const std::optional<int> tag = SleepTimerTag(command)) {
        return {true, *tag == FPlayer.SleepTimerTag()};
    }
    switch (command) {
    case C::pcPlay:
        return {FPlayer.CanPlay(), false};
    case C::pcPause:
        return {FPlayer.CanPauseOrStop(), false};
    case C::pcPlayPause:
        return {FPlayer.CanPlay() || FPlayer.CanPauseOrStop(), false};
    case C::pcStop:
        // A paused channel stops too.
        return {FPlayer.CanStop() || open, false};
    case C::pcNext:
        return {FPlayer.CanStep(+1), false};
    case C::pcPrevious:
        return {FPlayer.CanStep(-1), false};
    case C::pcMute:
        return {open, FPlayer.MuteChecked()};
    case C::pcVolumeUp:
    case C::pcVolumeDown:
        return {open, false};
    case C::pcRecord: {
        // A running recording can always be stopped; a new one needs a channel that plays.
        const bool recording = FView.IsRecording();
        return {(open && playing) || recording, recording};
    }
    case C::pcSplitByTitle:
        return {FVCR != nullptr, FVCR != nullptr && FVCR->AutoSplitByTitle()};
    case C::pcToggleFavorite: {
        const TFavorite& current = FPlayer.CurrentStation();
        return {AddDeleteItem(FFavorites, current, open).Enabled,
                !current.Url.empty() && FavoriteIndex(FFavorites, current.Url) >= 0};
    }
    case C::pcDefaultPlayer:
        return Layout(FLayout.Commands().Default);
    case C::pcMiniPlayer:
        return Layout(FLayout.Commands().MiniPlayer);
    case C::pcTilePlayer:
        return Layout(FLayout.Commands().TilePlayer);
    case C::pcEqualizer:
    case C::pcRecorder:
    case C::pcNewStation:
    case C::pcAbout:
        return {true, false};
    case C::pcITunes:
        return {!FPlayer.ItunesSearchString().empty(), false};
    case C::pcArtistPicture:
        return {FView.HasArtistPicture(), FView.ShowsArtistPicture()};
    // Both act on the main window, which screen-reader mode keeps hidden.
    case C::pcFullscreen:
        return {!FLayout.IsScreenreaderMode(), FView.IsFullscreen()};
    case C::pcMap:
        return {!FLayout.IsScreenreaderMode(), FView.MapVisible()};
    default:
        return {};
    }
}

bool TPlayerCommands::Run(TPlayerCommand command) {
    using C = TPlayerCommand;
    const TPlayerCommandState state = State(command);
    if (!state.Enabled) {
        // Whoever showed the command as available (a heart, a button) goes back to the truth.
        FView.CommandsChanged();
        return false;
    }
    if (const std::optional<int> tag = SleepTimerTag(command)) {
        FPlayer.SetSleepTimer(*tag);
    }
    switch (command) {
    case C::pcPlay:
        FPlayer.actPlayExecute(TPlayAction::paPlay);
        break;
    case C::pcPause:
        FPlayer.actPlayExecute(TPlayAction::paPause);
        break;
    case C::pcPlayPause:
        FPlayer.actPlayExecute(FPlayer.Playstate() == TPlaystate::psPlay ? TPlayAction::paPause
                                                                         : TPlayAction::paPlay);
        break;
    case C::pcStop:
        FPlayer.actPlayExecute(TPlayAction::paStop);
        break;
    case C::pcNext:
        FPlayer.TuneNextStation();
        break;
    case C::pcPrevious:
        FPlayer.TunePreviousStation();
        break;
    case C::pcMute:
        FPlayer.actMuteExecute();
        break;
    case C::pcVolumeUp:
        FPlayer.VolumeUp();
        break;
    case C::pcVolumeDown:
        FPlayer.VolumeDown();
        break;
    case C::pcRecord:
        if (FPlayer.AudioAvailable()) {
            FView.ToggleRecord();
        }
        break;
    case C::pcSplitByTitle:
        FVCR->SetAutoSplitByTitle(!FVCR->AutoSplitByTitle());
        break;
    case C::pcToggleFavorite:
        (void)ToggleFavorite(FFavorites, FPlayer.CurrentStation());
        FView.FavoritesChanged();
        break;
    case C::pcDefaultPlayer:
        FView.ShowLayout(TPlayerKind::pkDefault);
        break;
    case C::pcMiniPlayer:
        FView.ShowLayout(TPlayerKind::pkMiniPlayer);
        break;
    case C::pcTilePlayer:
        FView.ShowLayout(TPlayerKind::pkTilePlayer);
        break;
    case C::pcEqualizer:
        FView.ShowEqualizer();
        break;
    case C::pcRecorder:
        FView.ShowRecorder();
        break;
    case C::pcNewStation:
        FView.ShowNewStation();
        break;
    case C::pcAbout:
        FView.ShowAbout();
        break;
    case C::pcITunes:
        FView.FindInITunes(FPlayer.ItunesSearchString());
        break;
    case C::pcArtistPicture:
        FView.SetShowArtistPicture(!FView.ShowsArtistPicture());
        break;
    case C::pcFullscreen:
        FView.ToggleFullscreen();
        break;
    case C::pcMap:
        FView.ToggleMap();
        break;
    default:
        break;
    }
    FView.CommandsChanged();
    return true;
}
