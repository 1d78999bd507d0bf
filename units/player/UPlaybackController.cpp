#include "player/UPlaybackController.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "core/UAnonymousThread.h"
#include "player/ULogoCache.h"
#include "player/UPlaylistFiles.h"
#include "core/USettings.h"
#include "core/USettingsKeys.h"
#include "core/UStrings.h"
#include "core/UTrace.h"
#include "core/UUiThread.h"
#include "directory/UNetworkStreams.h"
#include "core/UUrl.h"
#include "core/UText.h"
#include "directory/UStationText.h"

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

bool Terminating() {
    return UiThread().Terminating();
}

} // namespace

TPlaybackController::TPlaybackController(IAudioEngine* engine, IPlayerView& view)
    : FEngine(engine), FView(view), FAlive(std::make_shared<TAlive>()) {
    FAlive->Owner = this;
}

TPlaybackController::~TPlaybackController() {
    std::lock_guard guard(FAlive->Lock);
    FAlive->Owner = nullptr;
}

std::vector<std::string> TPlaybackController::Playlist() const {
    return FHasPlaylist ? FPlaylist : std::vector<std::string>{};
}

void TPlaybackController::DoRadioSelect(bool fromBrowser, const std::string& url,
                                        const std::string& station, const std::string& description,
                                        const std::string& thumbNail, TItemType, std::int32_t) {
    if (FTuning) {
        return;
    }
    // A logo that is cached (or a local file) is used at once; a missing one is fetched in the
    // background and shown when it arrives, so that a slow logo server never delays the sound.
    std::string logo = thumbNail;
    if (!logo.empty() && !HasScheme(logo)) {
        const std::string cached = ResolveLogo(logo, FLogoDir, "");
        if (cached.empty() && !FLogoServer.empty()) {
            const std::string reference = logo;
            const std::string logoDir = FLogoDir;
            const std::string server = FLogoServer;
            std::weak_ptr<TAlive> alive = FAlive;
            TAnonymousThread<bool>::Create([reference, logoDir, server, alive]() {
                const std::string path = ResolveLogo(reference, logoDir, server);
                auto state = alive.lock();
                if (!state || path.empty()) {
                    return false;
                }
                UiThread().Post([state, reference, path] {
                    std::lock_guard guard(state->Lock);
                    TPlaybackController* self = state->Owner;
                    if (self != nullptr && self->FCurrentStation.ThumbNail == reference) {
                        self->FCurrentStation.ThumbNail = path;
                        self->FView.ShowStationLogo(path);
                    }
                });
                return true;
            });
        }
        logo = cached.empty() ? logo : cached;
    }
    FView.ShowStationLogo(HasScheme(logo) || IsLocalFile(logo) ? logo : std::string());
    FCurrentStation = TFavorite{station, description, url, logo};
    FView.SetTitleLabel(description);
    FView.SetStationLabel(station);
    LoadFromFile(url, !fromBrowser);
    GetIniFile().WriteString(kSettingLastStation.Section, kSettingLastStation.Key,
                             FCurrentStation.ToString());
    AddToHistory(FCurrentStation);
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
    if (!FView.StationListEnabled() || FEngine == nullptr || !FAudioAvailable || FTuning) {
        return;
    }
    StopVideo();
    FReloadFilename = filename;
    FReloadFromFavorite = fromFavorite;
    const std::string extension = LowerText(UrlExtension(filename));
    FHasPlaylist = false;
    FPlaylist.clear();
    Trace("Load Station");
    FTuning = true;
    const std::uint64_t serial = ++FOpenSerial;
    std::weak_ptr<TAlive> alive = FAlive;
    auto result = std::make_shared<TOpenResult>();
    TAnonymousThread<bool>::Create(
        [this, alive, filename, extension, result]() {
            // The controller outlives its open tasks: it refuses new opens while FTuning is
            // set, and the window waits for running tasks before it destroys the controller.
            return OpenStream(filename, extension, *result);
        },
        [this, alive, serial, result](bool) {
            auto state = alive.lock();
            if (!state || Terminating() || serial != FOpenSerial) {
                if (result->Channel != 0 && FEngine != nullptr) {
                    FEngine->StreamFree(result->Channel);
                }
                return;
            }
            FinishOpen(std::move(*result));
        },
        [this, alive](const std::exception&) {
            if (alive.lock()) {
                FTuning = false;
            }
        });
}

bool TPlaybackController::OpenStream(const std::string& filename, const std::string& extension,
                                     TOpenResult& result) {
    if (extension == ".m3u" || extension == ".pls") {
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
        // DAB services need a tuner, which this player does not drive yet.
        return false;
    }
    if (IsLocalFile(filename)) {
        result.Channel = FEngine->StreamCreateFile(filename, 0, 0, 0);
        result.RecordEnabled = false;
    } else {
        std::weak_ptr<TAlive> alive = FAlive;
        TDownloadProc download = FHooks.OnDownload;
        result.Channel = FEngine->StreamCreateURL(filename, 0, kStreamAutoFree,
                                                  [download](std::span<const std::uint8_t> block) {
                                                      if (download && !Terminating()) {
                                                          download(block);
                                                      }
                                                  });
        result.RecordEnabled = result.Channel != 0;
    }
    if (result.Channel == 0) {
        return false;
    }
    // Buffer wait: show the fill level until three quarters are in, the connection ends, or
    // nothing arrived for two seconds.
    const auto start = std::chrono::steady_clock::now();
    const auto info = FEngine->ChannelGetInfo(result.Channel);
    const bool wma = info && (info->CType == kCTypeWma || info->CType == kCTypeWmaMp3);
    while (true) {
        std::int64_t progress = -1;
        if (wma) {
            progress = FEngine->StreamGetFilePosition(result.Channel, kFilePosWmaBuffer);
        } else {
            const std::int64_t buffered =
                FEngine->StreamGetFilePosition(result.Channel, kFilePosBuffer);
            const std::int64_t end = FEngine->StreamGetFilePosition(result.Channel, kFilePosEnd);
            if (buffered >= 0 && end > 0) {
                progress = buffered * 100 / end;
            }
        }
        if (progress < 0 || Terminating()) {
            break;
        }
        const std::string text = "Buffer " + std::to_string(progress) + "%";
        std::weak_ptr<TAlive> alive = FAlive;
        UiThread().Send([alive, text] {
            if (auto state = alive.lock()) {
                std::lock_guard guard(state->Lock);
                if (state->Owner != nullptr) {
                    state->Owner->FView.SetTitleLabel(text);
                }
            }
        });
        if (Terminating() || progress > 75 ||
            FEngine->StreamGetFilePosition(result.Channel, kFilePosConnected) == 0) {
            break;
        }
        if (progress == 0 && std::chrono::steady_clock::now() - start > std::chrono::seconds(2)) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return !Terminating();
}

void TPlaybackController::ConnectSyncs(TEngineHandle channel) {
    std::weak_ptr<TAlive> alive = FAlive;
    const std::uint64_t serial = FOpenSerial;
    // Engine threads post to the UI thread rather than wait for it: the UI thread may itself
    // be inside an engine call that waits for this callback's thread.
    FEngine->ChannelSetSync(
        channel, kSyncEnd, 0, [alive, serial](TEngineHandle, TEngineHandle, std::uint32_t) {
            UiThread().Post([alive, serial] {
                auto state = alive.lock();
                if (state && state->Owner != nullptr && state->Owner->FOpenSerial == serial) {
                    state->Owner->NextPlaylistFile();
                }
            });
        });
    FEngine->ChannelSetSync(
        channel, kSyncMeta, 0, [alive, serial](TEngineHandle, TEngineHandle, std::uint32_t) {
            UiThread().Post([alive, serial] {
                auto state = alive.lock();
                if (state && state->Owner != nullptr && state->Owner->FOpenSerial == serial) {
                    state->Owner->UpdateMetaData();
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
    if (FChannel != 0) {
        ConnectSyncs(FChannel);
        UpdateMetaData();
        ApplyVolume();
        actPlayExecute(TPlayAction::paPlay);
    } else {
        UpdatePlaystate();
    }
    FTuning = false;
}

void TPlaybackController::StopVideo() {
    Trace("Stop Stream");
    FPlaystate = TPlaystate::psStop;
    FCurrentArtist.clear();
    FCurrentTitle.clear();
    FTuning = false;
    const bool dab = FReloadFilename.find("DAB:") != std::string::npos;
    FReloadFilename.clear();
    FReloadFromFavorite = false;
    if (FHooks.OnStop) {
        FHooks.OnStop();
    }
    if (FChannel != 0 && FEngine != nullptr) {
        if (!dab) {
            // Fade out; the engine frees the channel when the slide ends.
            FEngine->ChannelSlideAttribute(FChannel, kAttribVol, kSlideVolumeFree, kSlideOutMs);
        } else {
            FEngine->ChannelStop(FChannel);
            FChannel = 0;
        }
    }
    UpdatePlaystate();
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
    const bool highBytes =
        std::any_of(tags->begin(), tags->end(), [](char c) { return (c & 0x80) != 0; });
    const std::string text =
        highBytes && IsValidUtf8(*tags) ? *tags : (highBytes ? Windows1252ToUtf8(*tags) : *tags);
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
        artist != FCurrentStation.Name && FHooks.OnNewSong) {
        FHooks.OnNewSong(artist, title);
    }
    FCurrentArtist = artist;
    FCurrentTitle = title;
    FView.SetTitleLabel(FCurrentTitle);
    FView.SetStationLabel(FCurrentArtist);
    FView.UpdatePlayerView();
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
        FPlaystate = TPlaystate::psPlay;
        FEngine->ChannelPlay(FChannel, true);
        ApplyVolume();
        break;
    case TPlayAction::paPause:
        FPlaystate = TPlaystate::psPause;
        FEngine->ChannelPause(FChannel);
        break;
    case TPlayAction::paStop:
        GetIniFile().WriteString(kSettingLastStation.Section, kSettingLastStation.Key, "");
        FView.SetStationLabel({});
        FView.SetTitleLabel({});
        FView.ClearBackground();
        StopVideo();
        return;
    }
    UpdatePlaystate();
}

void TPlaybackController::ApplyVolume() {
    if (FChannel != 0 && FEngine != nullptr) {
        FEngine->ChannelSetAttribute(FChannel, kAttribVol, FVolume);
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
    FView.ClearBackground();
    StopVideo();
    FView.StopSleepTimer();
    FSleepTag = 0;
    Trace("StopTimer End");
}

void TPlaybackController::TuneStation(int step) {
    if (FBrowser == nullptr) {
        return;
    }
    const int index = FBrowser->Find(FCurrentStation.Url);
    if (index < 0) {
        return;
    }
    int target = index + step;
    {
        auto list = FBrowser->LockList();
        if (target < 0 || target >= static_cast<int>(list.Items.size())) {
            return;
        }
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
