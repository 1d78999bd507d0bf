/*
 * Names each player command, converts sleep-timer entries to and from their tags, and runs every
 * command through TPlayerCommands. State decides whether a command is enabled and checked, drawing
 * on the playback controller, favourites, layout switch, optional recorder, optional alarm and
 * view. Run asks State first, lets an active alarm take Pause, Play/Pause, Stop and its own
 * commands, then dispatches to the controller or the view. After a dispatched command, Run tells
 * the view that command states may have changed. RecordInBackground and CanRecordInBackground
 * apply the same rules: a DAB service only while it plays, otherwise a network address the
 * recorder does not list yet.
 */
#include "player/UPlayerCommands.h"

#include <array>
#include <cctype>

#include "core/UUrl.h"
#include "player/UAlarmPlayer.h"
#include "player/ULayoutSwitch.h"
#include "player/UPlaybackController.h"
#include "recording/UVCR.h"

namespace {

// The names of the commands up to pcRecordInBackground, then of those after it.
constexpr std::size_t kFirstNames =
    static_cast<std::size_t>(TPlayerCommand::pcRecordInBackground) + 1;
// Indexed by enum value, so the order must follow TPlayerCommand exactly. With too few
// initializers, std::array leaves the remaining names empty rather than failing to compile.
constexpr std::array<std::string_view, kFirstNames> kNames = {
    "pcPlay",          "pcPause",        "pcPlayPause",
    "pcStop",          "pcNext",         "pcPrevious",
    "pcMute",          "pcVolumeUp",     "pcVolumeDown",
    "pcRecord",        "pcSplitByTitle", "pcToggleFavorite",
    "pcDefaultPlayer", "pcMiniPlayer",   "pcTilePlayer",
    "pcSleepTimerOff", "pcSleepTimer5",  "pcSleepTimer10",
    "pcSleepTimer15",  "pcSleepTimer20", "pcSleepTimer30",
    "pcSleepTimer60",  "pcSleepTimer90", "pcSleepTimer120",
    "pcEqualizer",     "pcRecorder",     "pcNewStation",
    "pcAbout",         "pcITunes",       "pcArtistPicture",
    "pcFullscreen",    "pcMap",          "pcRecordInBackground"};
// Holds the 11 names from pcPreferences to pcExportHistory; its size follows from
// kPlayerCommandCount, so appending an enum value needs a name here.
constexpr std::array<std::string_view, kPlayerCommandCount - kFirstNames> kStationNames = {
    "pcPreferences",     "pcAlarmSnooze",     "pcAlarmStop",      "pcOpenAddress",
    "pcOpenFile",        "pcNameFavorite",    "pcStationDetails", "pcCopyStreamAddress",
    "pcImportFavorites", "pcExportFavorites", "pcExportHistory"};

// Counts pcSleepTimerOff through pcSleepTimer120, which are tags 0 to 8 and consecutive in the
// enum.
constexpr int kSleepEntries = 9;

// Converts the layout switch's state into the command state shape.
TPlayerCommandState Layout(const TLayoutSwitch::TCommandState& state) {
    return {state.Enabled, state.Checked};
}

// Matches "DAB:" anywhere in the address and is case-sensitive.
bool IsDabAddress(std::string_view url) {
    return url.find("DAB:") != std::string_view::npos;
}

// An address a background recording can connect to on its own: a network address, not a file
// on this computer.
bool IsNetworkAddress(std::string_view url) {
    if (!HasScheme(url)) {
        return false;
    }
    std::string scheme(url.substr(0, url.find("://")));
    for (char& c : scheme) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return !scheme.empty() && scheme != "file";
}

// Places the name in typographic quotes for messages, falling back to the address when the station
// has no name.
std::string Quoted(const TFavorite& station) {
    return "\u201C" + (station.Name.empty() ? station.Url : station.Name) + "\u201D";
}

} // namespace

// Indices past the first table continue into the second one. This subtraction cannot wrap, because
// this point is only reached when index is at least kNames.size(). Anything past both tables is
// "pcUnknown".
std::string_view PlayerCommandName(TPlayerCommand command) {
    const auto index = static_cast<std::size_t>(command);
    if (index < kNames.size()) {
        return kNames[index];
    }
    return index - kNames.size() < kStationNames.size() ? kStationNames[index - kNames.size()]
                                                        : std::string_view("pcUnknown");
}

// A tag outside 0..8 becomes Off. Tag 4, for example, gives pcSleepTimerOff + 4 = pcSleepTimer20.
TPlayerCommand SleepTimerCommand(int tag) {
    const int clamped = tag < 0 || tag >= kSleepEntries ? 0 : tag;
    return static_cast<TPlayerCommand>(static_cast<int>(TPlayerCommand::pcSleepTimerOff) + clamped);
}

// Undoes SleepTimerCommand, so pcSleepTimer30 gives 5. Commands before Off give a negative tag and
// commands after pcSleepTimer120 give 9 or more, and both get nothing.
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
    // Every sleep entry is always enabled, and only the one matching the controller's current tag
    // is checked.
    if (const std::optional<int> tag = SleepTimerTag(command)) {
        return {true, *tag == FPlayer.SleepTimerTag()};
    }
    // This first switch lets the alarm override the normal rules. Pause and Play/Pause are enabled
    // while the alarm rings, and Stop while it is active, so media keys reach the alarm even when
    // nothing plays.
    const bool ringing = FAlarm != nullptr && FAlarm->Ringing();
    switch (command) {
    case C::pcAlarmSnooze:
        return {ringing, false};
    case C::pcAlarmStop:
        return {FAlarm != nullptr && FAlarm->Active(), false};
    case C::pcPause:
    case C::pcPlayPause:
        if (ringing) {
            return {true, false};
        }
        break;
    case C::pcStop:
        if (FAlarm != nullptr && FAlarm->Active()) {
            return {true, false};
        }
        break;
    default:
        break;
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
        // The check mark follows the view's recording state rather than the controller's.
        return {(open && playing) || recording, recording};
    }
    case C::pcSplitByTitle:
        return {FVCR != nullptr, FVCR != nullptr && FVCR->AutoSplitByTitle()};
    case C::pcToggleFavorite: {
        const TFavorite& current = FPlayer.CurrentStation();
        // Enabled as the favourites' add/delete item allows; checked when the current address is
        // already a favourite.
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
    case C::pcPreferences:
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
    case C::pcRecordInBackground: {
        const TFavorite& current = FPlayer.CurrentStation();
        // Checked while the recorder lists the current address, even when CanRecordInBackground
        // then refuses it as recorded already.
        const bool listed =
            FVCR != nullptr && !current.Url.empty() && FVCR->IndexOf(current.Url) >= 0;
        return {CanRecordInBackground(current), listed};
    }
    case C::pcOpenAddress:
    case C::pcOpenFile:
        return {FPlayer.AudioAvailable(), false};
    case C::pcNameFavorite:
        return {!FPlayer.CurrentStation().Url.empty(), false};
    case C::pcStationDetails:
    case C::pcImportFavorites:
        return {true, false};
    case C::pcCopyStreamAddress:
        return {open, false};
    case C::pcExportFavorites:
        return {!FFavorites.empty(), false};
    case C::pcExportHistory:
        return {!FPlayer.History().empty(), false};
    default:
        // Any other value is disabled and unchecked.
        return {};
    }
}

bool TPlayerCommands::CanRecordInBackground(const TFavorite& station) const {
    // Follows RecordInBackground's refusals without acting. A DAB service passes only when it
    // plays now, nothing is being recorded and audio is available.
    if (FVCR == nullptr || station.Url.empty()) {
        return false;
    }
    if (IsDabAddress(station.Url)) {
        // Only the service that plays, and only while it is not recorded already.
        return FPlayer.IsPlayback() && FPlayer.CurrentStation().Url == station.Url &&
               !FView.IsRecording() && FPlayer.AudioAvailable();
    }
    // A network address the recorder already lists is refused, so the same station is not added
    // twice.
    return IsNetworkAddress(station.Url) && FVCR->IndexOf(station.Url) < 0;
}

TBackgroundRecord TPlayerCommands::RecordInBackground(const TFavorite& station) {
    // The quoted name is built first because most of the messages below use it.
    const std::string name = Quoted(station);
    if (FVCR == nullptr) {
        return {false, "The recorder is not available."};
    }
    if (IsDabAddress(station.Url)) {
        const bool plays = FPlayer.IsPlayback() && FPlayer.CurrentStation().Url == station.Url;
        if (!plays) {
            return {false, "The DAB receiver decodes one service at a time, so " + name +
                               " cannot be recorded in the background. Play it and press "
                               "Record to record it while it plays."};
        }
        // The toggle is skipped when a recording already runs, because toggling would stop it;
        // that case still reports success with the explanation.
        if (!FView.IsRecording()) {
            if (!FPlayer.AudioAvailable()) {
                return {false, "Nothing can be recorded without an audio device."};
            }
            FView.ToggleRecord();
            FView.CommandsChanged();
        }
        // Asked again because ToggleRecord may fail to start; the view has shown that failure, and
        // the result here says the station was not recorded.
        if (!FView.IsRecording()) {
            return {false, name + " could not be recorded."};
        }
        return {true, "The DAB receiver decodes one service at a time: " + name +
                          " is recorded while it plays (Record), and the recording ends when "
                          "another station plays."};
    }
    if (station.Url.empty()) {
        return {false, name + " has no address to record from."};
    }
    if (!IsNetworkAddress(station.Url)) {
        const bool file = station.Url.starts_with('/') || HasScheme(station.Url);
        return {false, file ? name + " is a file on this computer, not a broadcast: there is "
                                     "nothing to record in the background."
                            : name + " is not a network address (such as http://\u2026); "
                                     "only stations on the network can be recorded in the "
                                     "background."};
    }
    if (FVCR->IndexOf(station.Url) >= 0) {
        return {false, name + " is recorded in the background already."};
    }
    // The recorder entry uses the address as its name when the station has none; a false return
    // from Add becomes a refusal.
    if (!FVCR->Add(station.Name.empty() ? station.Url : station.Name, station.Description,
                   station.Url)) {
        return {false, name + " could not be added to the recorder."};
    }
    FView.CommandsChanged();
    // An empty message means the station was simply added, and Run then shows nothing.
    return {true, {}};
}

bool TPlayerCommands::Run(TPlayerCommand command) {
    using C = TPlayerCommand;
    const TPlayerCommandState state = State(command);
    // A disabled command does nothing, but the view is still told to refresh so that a control
    // showing it as available goes back to the real state.
    if (!state.Enabled) {
        // Whoever showed the command as available (a heart, a button) goes back to the truth.
        FView.CommandsChanged();
        return false;
    }
    if (const std::optional<int> tag = SleepTimerTag(command)) {
        // The timer is set, and the command then reaches no case in the switch below and falls
        // through to CommandsChanged.
        FPlayer.SetSleepTimer(*tag);
    }
    // This runs before the switch so that, while the alarm is active, Pause and Play/Pause snooze
    // a ringing alarm and Stop ends it. Without it they would act on playback, and pcAlarmSnooze
    // and pcAlarmStop, which have no case below, would have no effect.
    if (FAlarm != nullptr && FAlarm->Active()) {
        const bool ringing = FAlarm->Ringing();
        if (command == C::pcAlarmSnooze ||
            (ringing && (command == C::pcPause || command == C::pcPlayPause))) {
            FAlarm->Snooze();
            FView.CommandsChanged();
            return true;
        }
        if (command == C::pcAlarmStop || command == C::pcStop) {
            FAlarm->Stop();
            FView.CommandsChanged();
            return true;
        }
    }
    switch (command) {
    case C::pcPlay:
        FPlayer.actPlayExecute(TPlayAction::paPlay);
        break;
    case C::pcPause:
        FPlayer.actPlayExecute(TPlayAction::paPause);
        break;
    case C::pcPlayPause:
        // Chooses the action from the current play state: pause when playing, play otherwise.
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
        // Enabling ignores audio availability, so the toggle is guarded here.
        if (FPlayer.AudioAvailable()) {
            FView.ToggleRecord();
        }
        break;
    case C::pcSplitByTitle:
        // FVCR is set here, because State disables this command when no recorder was given.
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
    case C::pcPreferences:
        FView.ShowPreferences();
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
    case C::pcRecordInBackground:
        // Only a non-empty message is shown, so a plain successful add stays silent.
        if (const TBackgroundRecord result = RecordInBackground(FPlayer.CurrentStation());
            !result.Message.empty()) {
            FView.Inform(result.Message);
        }
        break;
    case C::pcOpenAddress:
        FView.AskAddress();
        break;
    case C::pcOpenFile:
        FView.AskFile();
        break;
    case C::pcNameFavorite:
        FView.AskFavoriteName(FPlayer.CurrentStation());
        break;
    case C::pcStationDetails:
        FView.ShowStationDetails();
        break;
    case C::pcCopyStreamAddress:
        // Copies only a non-empty stream address; otherwise the clipboard stays as it was.
        if (const TStreamDetails details = FPlayer.Details(); !details.StreamUrl.empty()) {
            FView.CopyText(details.StreamUrl);
        }
        break;
    case C::pcImportFavorites:
        FView.ImportFavorites();
        break;
    case C::pcExportFavorites:
        FView.ExportStations(false);
        break;
    case C::pcExportHistory:
        FView.ExportStations(true);
        break;
    default:
        break;
    }
    // Reached by every dispatched command, so enabled states and check marks are refreshed after
    // each run.
    FView.CommandsChanged();
    return true;
}
