#include "player/UPlaybackController.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/UAnonymousThread.h"
#include "core/USettings.h"
#include "core/USettingsKeys.h"
#include "core/UStrings.h"
#include "core/UText.h"
#include "core/UTime.h"
#include "core/UTrace.h"
#include "core/UUiThread.h"
#include "core/UUrl.h"
#include "directory/UNetworkStreams.h"
#include "directory/UStationText.h"
#include "player/UFavorites.h"
#include "player/ULogoCache.h"
#include "player/UPlaylistFiles.h"
#include "player/UStationList.h"
#include "streams/UShoutcastStream.h"

namespace {

// CR and LF removed, "&amp;" shown as "&".
std::string CleanTitle(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            continue;
        }
        if (text.substr(i, 5) == "&amp;") {
            result += '&';
            i += 4;
            continue;
        }
        result += text[i];
    }
    return result;
}

bool IsLocalFile(const std::string& name) {
    std::error_code error;
    return !name.empty() && !HasScheme(name) && std::filesystem::is_regular_file(name, error);
}

// What an address is called until something better is known: a file's name, a web address's
// host, else the address itself.
std::string AddressName(const std::string& address) {
    if (!HasScheme(address)) {
        const std::string name = std::filesystem::path(address).filename().string();
        return name.empty() ? address : name;
    }
    std::string protocol, user, path, port, host, password;
    SplitUrl(address, protocol, user, path, port, host, password);
    return host.empty() ? address : host;
}

bool Terminating() {
    return UiThread().Terminating();
}

} // namespace

TPlaybackController::TPlaybackController(IAudioEngine* engine, IPlayerView& view)
    : FEngine(engine), FView(view),
      FLogos([this](const TStationLogo& logo) { FView.ShowStationLogo(logo); }) {}

TPlaybackController::~TPlaybackController() {
    FLifetime.End();
    CancelOpen();
}

std::vector<std::string> TPlaybackController::Playlist() const {
    return FHasPlaylist ? FPlaylist : std::vector<std::string>{};
}

void TPlaybackController::DoRadioSelect(bool fromBrowser, const std::string& url,
                                        const std::string& station, const std::string& description,
                                        const std::string& thumbNail, TItemType,
                                        std::int32_t frequency) {
    // Whatever path an address came by, one that long is no station: it would only fill the
    // history, the settings file and the menus.
    if (url.size() > kMaxAddressBytes || station.size() > kMaxAddressBytes) {
        Trace("Address too long");
        return;
    }
    // A selection while another station is still opening replaces that open (LoadFromFile
    // cancels it): a station that never finishes opening must not hold the player.
    FStepList.clear();
    FCurrentFromFavorite = !fromBrowser;
    FNameFromStream = false;
    FEvents.Selected.Notify(station, frequency);
    // A logo at hand is shown at once; a missing one is fetched and shown (and remembered for
    // the station) when it arrives, so that a slow logo server never delays the sound.
    const std::string logo = FLogos.Request(
        thumbNail, [this](const std::string& file) { FCurrentStation.ThumbNail = file; });
    FCurrentStation = TFavorite{station, description, url, logo};
    FView.SetTitleLabel(description);
    FView.SetStationLabel(station);
    LoadFromFile(url, !fromBrowser);
    // Remembered for the next start only once it plays: a station that hangs or fails while
    // opening is not opened again at start-up before the user chooses it.
    GetIniFile().WriteString(kSettingLastStation.Section, kSettingLastStation.Key, "");
    WriteSetting(GetIniFile(), kSettingLastStationStopped, false);
    FPendingLastStation = FCurrentStation.ToString();
    AddToHistory(FCurrentStation);
}

void TPlaybackController::OpenAddress(const std::string& address, const TFavoriteList& favourites) {
    if (const int index = FavoriteIndex(favourites, address); index >= 0) {
        const TFavorite& favourite = *favourites[static_cast<std::size_t>(index)];
        DoRadioSelect(false, favourite.Url, favourite.Name, favourite.Description,
                      favourite.ThumbNail, TItemType::itRadio, 0);
        return;
    }
    DoRadioSelect(false, address, AddressName(address), {}, {}, TItemType::itRadio, 0);
    FNameFromStream = true;
}

void TPlaybackController::RestoreStation(const TFavorite& station, bool stopped,
                                         const TFavoriteList& favourites) {
    std::optional<TShownStations> shown;
    if (const int index = FavoriteIndex(favourites, station.Url); index >= 0) {
        shown = ShownFavorites(favourites, index);
    }
    if (stopped) {
        ShowStation(station);
        if (shown) {
            FStepList = std::move(shown->Stations);
        }
    } else if (shown) {
        SelectFromList(std::move(shown->Stations), shown->Index);
    } else {
        DoRadioSelect(false, station.Url, station.Name, station.Description, station.ThumbNail,
                      TItemType::itRadio, 0);
    }
}

void TPlaybackController::RenameFromStream() {
    FNameFromStream = false;
    const auto headers = FEngine->ChannelGetTags(FChannel, kTagsIcy);
    if (!headers) {
        return;
    }
    TICYData icy;
    ParseIcyHeaders(*headers, icy);
    const std::string name = CleanTitle(std::string(TrimBlanks(DecodeTitleText(icy.Station))));
    if (name.empty() || name.size() > kMaxAddressBytes) {
        return;
    }
    const std::string before = FCurrentStation.ToString();
    FCurrentStation.Name = name;
    FView.SetStationLabel(name);
    if (!FPendingLastStation.empty()) {
        FPendingLastStation = FCurrentStation.ToString();
    }
    for (auto& entry : FHistory) {
        if (entry->ToString() == before) {
            entry->Name = name;
            FView.HistoryChanged();
            break;
        }
    }
}

void TPlaybackController::SelectFromList(std::vector<TFavorite> list, std::size_t index) {
    if (FTuning || index >= list.size()) {
        return;
    }
    const TFavorite entry = list[index];
    DoRadioSelect(false, entry.Url, entry.Name, entry.Description, entry.ThumbNail,
                  TItemType::itRadio, 0);
    FStepList = std::move(list);
}

void TPlaybackController::ShowStation(const TFavorite& station) {
    if (FTuning) {
        return;
    }
    FStepList.clear();
    FCurrentFromFavorite = true;
    const std::string logo = FLogos.Request(
        station.ThumbNail, [this](const std::string& file) { FCurrentStation.ThumbNail = file; });
    FCurrentStation = TFavorite{station.Name, station.Description, station.Url, logo};
    ShowStationLabels();
    UpdatePlaystate();
}

void TPlaybackController::ShowStationLabels() {
    FView.SetStationLabel(FCurrentStation.Name);
    FView.SetTitleLabel(FCurrentStation.Description);
}

void TPlaybackController::AddToHistory(const TFavorite& station) {
    const std::string text = station.ToString();
    const bool known = std::any_of(FHistory.begin(), FHistory.end(),
                                   [&](const auto& entry) { return entry->ToString() == text; });
    if (known) {
        return;
    }
    while (FHistory.size() > kMaxHistory - 1) {
        FHistory.erase(FHistory.begin());
    }
    FHistory.push_back(std::make_unique<TFavorite>(station));
    FView.HistoryChanged();
}

void TPlaybackController::LoadFromFile(const std::string& filename, bool fromFavorite) {
    if (!FView.StationListEnabled() || FEngine == nullptr || !FAudioAvailable) {
        return;
    }
    StopVideo(); // also cancels an open still under way
    // Whatever the last stream showed is gone: the station shows until the new one sends titles.
    FStreamFailed = false;
    ShowStationLabels();
    FReloadFilename = filename;
    FReloadFromFavorite = fromFavorite;
    const std::string extension = LowerText(UrlExtension(filename));
    FHasPlaylist = false;
    FPlaylist.clear();
    Trace("Load Station");
    FTuning = true;
    FView.UpdatePlayerView(); // Stop is enabled while opening
    auto open = std::make_shared<TOpenRequest>();
    FOpen = open;
    const TLifetimeToken token = FLifetime.Token();
    // The engine outlives open tasks: the window waits for running tasks before it destroys it.
    IAudioEngine* engine = FEngine;
    auto showBuffer = [this, token](const std::string& text) {
        // Sent rather than posted: the display keeps pace with the wait.
        UiThread().Send(
            [this, token, text] { (void)token.Run([&] { FView.SetTitleLabel(text); }); });
    };
    TAnonymousThread<bool>::Create(
        [engine, download = DownloadProc(), openDab = OpenOther(filename), filename, extension,
         open, showBuffer] {
            return OpenStream(*engine, download, openDab, filename, extension, *open, showBuffer);
        },
        [this, token, engine, open](bool) {
            (void)token.Run([&] {
                if (open->Cancelled() || Terminating()) {
                    return;
                }
                FinishOpen(std::move(open->Result));
                open->Result.Channel = 0;
            });
            // Nobody took the channel: the open was cancelled or the controller is gone.
            if (open->Result.Channel != 0) {
                engine->StreamFree(open->Result.Channel);
                open->Result.Channel = 0;
            }
        },
        [this, token, open](const std::exception&) {
            (void)token.Run([&] {
                if (!open->Cancelled()) {
                    FTuning = false;
                    FStreamFailed = true;
                    FView.SetStationLabel(FCurrentStation.Name);
                    FView.SetTitleLabel(FNotAvailableText);
                    UpdatePlaystate();
                    FEvents.OpenFailed.Notify(FCurrentStation.Url);
                }
            });
        });
}

TListenerHandle TPlaybackController::AddOpener(std::string marker, IStreamOpener& opener) {
    auto lifetime = std::make_unique<TLifetime>();
    FOpeners.push_back({std::move(marker), &opener, lifetime->Token()});
    return TListenerHandle(std::move(lifetime));
}

TPlaybackController::TOpener TPlaybackController::OpenerFor(const std::string& filename) {
    std::erase_if(FOpeners, [](const TOpener& opener) { return !opener.Token.Alive(); });
    for (const TOpener& opener : FOpeners) {
        if (filename.find(opener.Marker) != std::string::npos) {
            return opener;
        }
    }
    return {};
}

TDownloadProc TPlaybackController::DownloadProc() const {
    return
        [listeners = FDownload](std::span<const std::uint8_t> block) { listeners->Notify(block); };
}

TPlaybackController::TOpenOther TPlaybackController::OpenOther(const std::string& filename) {
    const TOpener opener = OpenerFor(filename);
    if (opener.Opener == nullptr) {
        return {};
    }
    // Not under the opener's lifetime lock: Stop on the UI thread must reach the opener while
    // an open waits (the opener's owner waits for the open tasks before it goes).
    return [opener](IAudioEngine& engine, const std::string& address,
                    const std::function<bool()>& cancelled) {
        return opener.Token.Alive() ? opener.Opener->OpenStream(engine, address, cancelled)
                                    : TEngineHandle{0};
    };
}

bool TPlaybackController::OpenStream(IAudioEngine& engine, const TDownloadProc& download,
                                     const TOpenOther& openDab, const std::string& filename,
                                     const std::string& extension, TOpenRequest& open,
                                     const std::function<void(const std::string&)>& showBuffer) {
    TOpenResult& result = open.Result;
    std::string target = filename;
    // A playlist on disk names the stations; the engine reads only audio from files.
    if (IsLocalFile(filename)) {
        if (auto entries = ReadLocalPlaylist(filename)) {
            if (entries->empty()) {
                result.NotAudio = true;
                return false;
            }
            target = entries->front();
            entries->erase(entries->begin());
            result.HasPlaylist = true;
            result.Playlist = std::move(*entries);
        }
    } else if (extension == ".m3u" || extension == ".pls") {
        std::vector<std::string> entries;
        if (extension == ".m3u") {
            ReadM3UList(filename, entries);
        } else {
            ReadPLSList(filename, entries);
        }
        // The engine follows the playlist itself and plays its first entry.
        if (!entries.empty()) {
            entries.erase(entries.begin());
        }
        result.HasPlaylist = true;
        result.Playlist = std::move(entries);
    }
    if (filename.find("DAB:") != std::string::npos) {
        if (!openDab) {
            return false; // no tuner
        }
        result.Channel = openDab(engine, filename, [&open] { return open.Cancelled(); });
        result.RecordEnabled = result.Channel != 0;
        // A push stream has no buffer level to wait for.
        return result.Channel != 0 && !Terminating();
    }
    if (IsLocalFile(target)) {
        result.Channel = engine.StreamCreateFile(target, 0, 0, 0);
        result.RecordEnabled = false;
    } else {
        result.Channel = engine.StreamCreateURL(target, 0, kStreamAutoFree,
                                                [download](std::span<const std::uint8_t> block) {
                                                    if (download && !Terminating()) {
                                                        download(block);
                                                    }
                                                });
        result.RecordEnabled = result.Channel != 0;
    }
    if (result.Channel == 0) {
        result.NotAudio = engine.ErrorGetCode() == TEngineError::erFormat;
        return false;
    }
    // Buffer wait: show the fill level until three quarters are in, the connection ends, or
    // nothing arrived for two seconds. A cancelled open stops waiting at once.
    const std::int64_t start = NowMs();
    const auto info = engine.ChannelGetInfo(result.Channel);
    const bool wma = info && (info->CType == kCTypeWma || info->CType == kCTypeWmaMp3);
    while (!open.Cancelled()) {
        std::int64_t progress = -1;
        if (wma) {
            progress = engine.StreamGetFilePosition(result.Channel, kFilePosWmaBuffer);
        } else {
            const std::int64_t buffered =
                engine.StreamGetFilePosition(result.Channel, kFilePosBuffer);
            const std::int64_t end = engine.StreamGetFilePosition(result.Channel, kFilePosEnd);
            if (buffered >= 0 && end > 0) {
                progress = buffered * 100 / end;
            }
        }
        if (progress < 0 || Terminating()) {
            break;
        }
        showBuffer("Buffer " + std::to_string(progress) + "%");
        if (Terminating() || progress > 75 ||
            engine.StreamGetFilePosition(result.Channel, kFilePosConnected) == 0) {
            break;
        }
        if (progress == 0 && NowMs() - start > 2000) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !Terminating();
}

void TPlaybackController::Shutdown() {
    CancelOpen();
    // The open task then ends soon, whatever its server does, so the end need not wait for it.
    if (FEngine != nullptr) {
        FEngine->CancelOpens();
    }
    FTuning = false;
    FBrowser = nullptr;
}

void TPlaybackController::CancelOpen() {
    if (FOpen) {
        FOpen->Cancel();
        FOpen.reset();
    }
}

void TPlaybackController::ConnectSyncs(TEngineHandle channel,
                                       const std::shared_ptr<TOpenRequest>& open) {
    const TLifetimeToken token = FLifetime.Token();
    // Engine threads post to the UI thread rather than wait for it: the UI thread may itself
    // be inside an engine call that waits for this callback's thread.
    FEngine->ChannelSetSync(channel, kSyncEnd, 0,
                            [this, token, open](TEngineHandle, TEngineHandle, std::uint32_t) {
                                token.Post([this, open] {
                                    if (!open->Cancelled()) {
                                        NextPlaylistFile();
                                    }
                                });
                            });
    FEngine->ChannelSetSync(channel, kSyncMeta, 0,
                            [this, token, open](TEngineHandle, TEngineHandle, std::uint32_t) {
                                token.Post([this, open] {
                                    if (!open->Cancelled()) {
                                        UpdateMetaData();
                                    }
                                });
                            });
}

void TPlaybackController::FinishOpen(TOpenResult result) {
    FChannel = result.Channel;
    // Only a playlist address brings a new list; an entry opened from a list keeps the rest
    // that NextPlaylistFile put in place.
    if (result.HasPlaylist) {
        FHasPlaylist = true;
        FPlaylist = std::move(result.Playlist);
    }
    FRecordEnabled = result.RecordEnabled;
    FView.SetRecordEnabled(FRecordEnabled);
    FView.SetTitleLabel({});
    FTuning = false;
    if (FChannel != 0) {
        if (FNameFromStream) {
            RenameFromStream();
        }
        if (!FPendingLastStation.empty()) {
            GetIniFile().WriteString(kSettingLastStation.Section, kSettingLastStation.Key,
                                     FPendingLastStation);
            FPendingLastStation.clear();
        }
        ConnectSyncs(FChannel, FOpen);
        UpdateMetaData();
        ApplyVolume();
        FEvents.ChannelOpened.Notify(FChannel);
        actPlayExecute(TPlayAction::paPlay);
        FEvents.Opened.Notify(FReloadFromFavorite);
    } else {
        // Refused, unreachable or not a stream: say so, and show no song from before.
        FStreamFailed = true;
        FView.SetStationLabel(FCurrentStation.Name);
        FView.SetTitleLabel(result.NotAudio ? FNotAudioText : FNotAvailableText);
        UpdatePlaystate();
        FEvents.OpenFailed.Notify(FCurrentStation.Url);
    }
}

void TPlaybackController::StopVideo() {
    Trace("Stop Stream");
    const bool wasPlaying = FPlaystate == TPlaystate::psPlay;
    FPlaystate = TPlaystate::psStop;
    FSilentPause = false;
    FCurrentArtist.clear();
    FCurrentTitle.clear();
    FDabSongTitle.clear();
    FTuning = false;
    FPendingLastStation.clear();
    // A result still on its way, and the old channel's titles and end, are dropped.
    CancelOpen();
    const bool dab = FReloadFilename.find("DAB:") != std::string::npos;
    FReloadFilename.clear();
    FReloadFromFavorite = false;
    FEvents.Stopped.Notify();
    // First, so that late tuner data are dropped before the stream goes; also ends a DAB open
    // still waiting for lock or data.
    if (dab) {
        const TOpener opener = OpenerFor("DAB:");
        if (opener.Opener != nullptr) {
            opener.Opener->StopStream();
        }
    }
    if (FChannel != 0 && FEngine != nullptr) {
        if (!dab && wasPlaying) {
            // Fade out; the engine frees the channel when the slide ends. The handle is
            // forgotten now: Play after Stop opens the station again instead of resuming a
            // channel on its way out.
            FEngine->ChannelSlideAttribute(FChannel, kAttribVol, kSlideVolumeFree, kSlideOutMs);
        } else {
            // DAB, or a paused channel that a slide would never finish: stopped and freed now.
            FEngine->ChannelStop(FChannel);
        }
        FChannel = 0;
    }
    UpdatePlaystate();
}

TStreamDetails TPlaybackController::Details() {
    if (FChannel == 0 || FEngine == nullptr || FTuning) {
        return {};
    }
    TStreamDetails details = ReadStreamDetails(*FEngine, FChannel);
    // A pushed stream (DAB) has no address of its own: it is the one that was opened.
    if (details.StreamUrl.empty()) {
        details.StreamUrl = FReloadFilename;
    }
    if (const TOpener opener = OpenerFor(FReloadFilename); opener.Opener != nullptr) {
        opener.Opener->AddDetails(details);
    }
    return details;
}

void TPlaybackController::DabReceiverLost(const std::string& reason) {
    if (FReloadFilename.find("DAB:") == std::string::npos) {
        return;
    }
    // Stopped as by the Stop button, so recording ends and Play opens the service again.
    StopVideo();
    FStreamFailed = true;
    ShowStationLabels();
    FView.SetTitleLabel(reason.empty() ? FReceiverLostText : FReceiverLostText + ": " + reason);
    FView.UpdatePlayerView();
}

void TPlaybackController::Reload() {
    if (!FReloadFilename.empty()) {
        const std::string filename = FReloadFilename;
        LoadFromFile(filename, FReloadFromFavorite);
    }
}

void TPlaybackController::NextPlaylistFile() {
    if (!FHasPlaylist || FPlaylist.empty()) {
        return;
    }
    const std::string first = FPlaylist.front();
    std::vector<std::string> rest(FPlaylist.begin() + 1, FPlaylist.end());
    LoadFromFile(first, false);
    // The open dropped the list; the rest goes on after this entry.
    FHasPlaylist = true;
    FPlaylist = std::move(rest);
}

void TPlaybackController::UpdateMetaData() {
    if (FEngine == nullptr || !FAudioAvailable || Terminating() || FChannel == 0) {
        return;
    }
    const auto tags = FEngine->ChannelGetTags(FChannel, kTagsMeta);
    if (!tags) {
        return;
    }
    // UTF-8, Windows-1251 (Cyrillic stations) or Windows-1252, told apart by the bytes.
    const std::string text = DecodeTitleText(*tags);
    std::string artist;
    std::string title;
    SplitStreamTitle(text, artist, title, false);
    if (!artist.empty() && !title.empty()) {
        FItunesSearchString = artist + " " + title;
        std::replace(FItunesSearchString.begin(), FItunesSearchString.end(), ' ', '+');
    } else {
        FItunesSearchString.clear();
    }
    artist = CleanTitle(artist);
    title = CleanTitle(title);
    if (artist.empty()) {
        artist = FCurrentStation.Name;
    }
    if (title.empty()) {
        title = FCurrentStation.Description;
    }
    const bool changed = title != FView.TitleLabel();
    if (changed && !artist.empty() && artist != FView.TitleLabel() &&
        artist != FCurrentStation.Name) {
        FEvents.NewSong.Notify(artist, title);
    }
    FCurrentArtist = artist;
    FCurrentTitle = title;
    FView.SetTitleLabel(FCurrentTitle);
    FView.SetStationLabel(FCurrentArtist);
    FView.UpdatePlayerView();
    if (changed) {
        FEvents.TitleChanged.Notify();
    }
}

void TPlaybackController::UpdatePlaystate() {
    Trace("Update Playstate");
    FView.UpdatePlayerView();
}

void TPlaybackController::actPlayExecute(TPlayAction action) {
    if (FEngine == nullptr || !FAudioAvailable) {
        return;
    }
    switch (action) {
    case TPlayAction::paPlay:
        if (FChannel == 0) {
            // Stopped or failed: open the current station again.
            if (CanPlay()) {
                WriteSetting(GetIniFile(), kSettingLastStationStopped, false);
                const std::string url = FCurrentStation.Url;
                LoadFromFile(url, FCurrentFromFavorite);
            }
            return;
        }
        FPlaystate = TPlaystate::psPlay;
        if (!FSilentPause) {
            FEngine->ChannelPlay(FChannel, true);
        }
        FSilentPause = false;
        ApplyVolume();
        break;
    case TPlayAction::paPause:
        if (FChannel == 0) {
            return;
        }
        FPlaystate = TPlaystate::psPause;
        FSilentPause = FIsRecording && FIsRecording();
        if (FSilentPause) {
            FEngine->ChannelSetAttribute(FChannel, kAttribVol, 0.0F);
        } else {
            FEngine->ChannelPause(FChannel);
        }
        break;
    case TPlayAction::paStop:
        // The station stays remembered and shown, with Play ready to open it again; the next
        // start shows it without playing it.
        WriteSetting(GetIniFile(), kSettingLastStationStopped, true);
        StopVideo();
        ShowStationLabels();
        FView.UpdatePlayerView();
        return;
    }
    UpdatePlaystate();
}

void TPlaybackController::ApplyVolume() {
    if (FChannel != 0 && FEngine != nullptr) {
        FEngine->ChannelSetAttribute(FChannel, kAttribVol, FSilentPause ? 0.0F : FVolume);
    }
}

void TPlaybackController::SetVolume(float volume) {
    FVolume = std::clamp(volume, 0.0F, 1.0F);
    ApplyVolume();
    FView.ShowVolume(FVolume);
}

void TPlaybackController::actMuteExecute() {
    if (MuteChecked()) {
        if (FVolume == 0) {
            FVolume = FLastAudioValue;
        }
        FLastAudioValue = 0;
    } else {
        FLastAudioValue = FVolume;
        FVolume = 0;
    }
    SetVolume(FVolume);
}

void TPlaybackController::SetSleepTimer(int tag) {
    if (tag < 0 || tag > 8 || tag == FSleepTag) {
        return;
    }
    FSleepTag = tag;
    if (tag > 0) {
        FView.StartSleepTimer(kSleepMinutes[tag] * 60'000U);
    } else {
        FView.StopSleepTimer();
    }
}

void TPlaybackController::tmrStopTimer() {
    Trace("StopTimer Start");
    StopVideo();
    ShowStationLabels();
    FView.StopSleepTimer();
    FSleepTag = 0;
    Trace("StopTimer End");
}

int TPlaybackController::StepTarget(int step) const {
    if (!FStepList.empty()) {
        const auto found =
            std::find_if(FStepList.begin(), FStepList.end(),
                         [&](const TFavorite& entry) { return entry.Url == FCurrentStation.Url; });
        if (found == FStepList.end()) {
            return -1;
        }
        const auto target = (found - FStepList.begin()) + step;
        return target >= 0 && target < static_cast<std::ptrdiff_t>(FStepList.size())
                   ? static_cast<int>(target)
                   : -1;
    }
    if (FBrowser == nullptr || FCurrentStation.Url.empty()) {
        return -1;
    }
    const int index = FBrowser->Find(FCurrentStation.Url);
    if (index < 0) {
        return -1;
    }
    const int target = index + step;
    auto list = FBrowser->LockList();
    if (target < 0 || target >= static_cast<int>(list.Items.size()) ||
        list.Items[static_cast<std::size_t>(target)]->ItemType == TItemType::itDir) {
        return -1;
    }
    return target;
}

bool TPlaybackController::CanStep(int step) const {
    return !FTuning && StepTarget(step) >= 0;
}

void TPlaybackController::TuneStation(int step) {
    if (FTuning) {
        return;
    }
    const int target = StepTarget(step);
    if (target < 0) {
        return;
    }
    if (!FStepList.empty()) {
        SelectFromList(FStepList, static_cast<std::size_t>(target));
        return;
    }
    FBrowser->Select(target);
}

void TPlaybackController::HousekeepingTick() {
    if (FChannel == 0 || FEngine == nullptr || FTuning || FReloadFilename.empty()) {
        return;
    }
    // Local files may not report a connection state; only streams are reopened.
    if (IsLocalFile(FReloadFilename)) {
        return;
    }
    if (FEngine->StreamGetFilePosition(FChannel, kFilePosConnected) == -1) {
        Reload();
    }
}

void TPlaybackController::ShowDabLabel(const std::string& label, const std::string& artist,
                                       const std::string& title) {
    if (!IsDAB() || FTuning) {
        return;
    }
    // DL Plus tags live as long as their label: an untagged label is a plain label again.
    const bool tagged = !artist.empty() && !title.empty();
    const bool newSong = tagged && (artist != FCurrentArtist || title != FDabSongTitle);
    if (newSong) {
        FCurrentArtist = artist;
        FDabSongTitle = title;
        FItunesSearchString = artist + " " + title;
        std::replace(FItunesSearchString.begin(), FItunesSearchString.end(), ' ', '+');
        if (artist != FCurrentStation.Name) {
            FEvents.NewSong.Notify(artist, title);
        }
    }
    bool changed = newSong;
    if (!tagged && (!FCurrentArtist.empty() || !FDabSongTitle.empty())) {
        FCurrentArtist.clear();
        FDabSongTitle.clear();
        changed = true;
    }
    // The title line shows the whole label; the title alone is the tagged one, so that artist
    // and title are not shown twice where both are.
    const std::string& shownTitle = tagged ? title : label;
    if (!changed && label == FDabLabel && shownTitle == FCurrentTitle) {
        return;
    }
    const bool newLabel = label != FDabLabel;
    FDabLabel = label;
    FCurrentTitle = shownTitle;
    FView.SetTitleLabel(label);
    FView.UpdatePlayerView();
    // The title line changed: a recording split by title moves to the next file.
    if (newLabel) {
        FEvents.TitleChanged.Notify();
    }
}
