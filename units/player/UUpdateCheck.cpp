/*
 * Checks for a newer station database and installs it. The version comes from a configured server
 * host or, when none is set, from the community directory. If that version is newer than the
 * stored one and the user agrees, the file is downloaded beside its target, checked by loading it
 * and renamed into place. Both network steps run on worker threads and report back through tokens
 * of FLifetime, which the destructor ends. FState moves from usChecking to up to date, declined,
 * updated or failed, and the update menu is disabled while a check or download runs.
 */
#include "player/UUpdateCheck.h"

#include <chrono>
#include <exception>
#include <fstream>
#include <system_error>
#include <utility>
#include <vector>

#include "core/UAnonymousThread.h"
#include "core/UDownload.h"
#include "core/UServiceHosts.h"
#include "core/USettingsKeys.h"
#include "core/UStrings.h"
#include "directory/UDirectoryService.h"
#include "directory/UStationDatabase.h"
#include "directory/UVirtualTree.h"

namespace {

// The UTF-16 code units of UTF-8 text. Bytes that do not form a character count as one unit
// each, so any text compares deterministically.
[[nodiscard]] std::u16string ToUtf16(std::string_view text) {
    std::u16string result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        int length = 0;
        char32_t code = 0;
        // The lead byte picks the length and its payload bits; "é" (C3 A9) gives length 2 and code
        // (0x03 << 6) | 0x29 = 0xE9.
        if (lead < 0x80) {
            length = 1;
            code = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
        }
        bool valid = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
            valid = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // A bad lead, a short or broken sequence or a value past U+10FFFF yields the lead byte as
        // one unit, and decoding resumes at the next byte.
        if (!valid || code > 0x10FFFF) {
            result += static_cast<char16_t>(lead);
            ++i;
            continue;
        }
        // Above the BMP a surrogate pair is written: U+1F600 gives 0xD83D then 0xDE00.
        if (code >= 0x10000) {
            code -= 0x10000;
            result += static_cast<char16_t>(0xD800 + (code >> 10));
            result += static_cast<char16_t>(0xDC00 + (code & 0x3FF));
        } else {
            result += static_cast<char16_t>(code);
        }
        i += static_cast<std::size_t>(length);
    }
    return result;
}

void RemoveQuietly(const std::filesystem::path& file) {
    std::error_code ignored;
    // The error_code overload reports failure instead of throwing, and the code is then ignored.
    std::filesystem::remove(file, ignored);
}

} // namespace

bool IsNewerVersion(std::string_view newest, std::string_view installed) {
    // Code units are compared lexicographically, not as numbers: the first differing unit decides,
    // and a string that is a prefix of the other counts as older.
    return ToUtf16(newest) > ToUtf16(installed);
}

std::string FetchDatabaseVersion(std::string_view serverHost) {
    const std::string url = ServiceAddress(serverHost, kUpdateVersionPath);
    // No usable address gives an empty version, which callers treat as no answer.
    if (url.empty()) {
        return {};
    }
    return std::string(TrimBlanks(DownloadText(url, kDownloadTimeoutMs, kMaxVersionTextBytes)));
}

bool IsStationDatabaseFile(const std::filesystem::path& file) {
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        return false;
    }
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(file, error);
    // The size cap is checked before the buffer is allocated; the resize to gcount covers a file
    // shorter than reported.
    if (error || size > kMaxDatabaseBytes) {
        return false;
    }
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    stream.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    bytes.resize(static_cast<std::size_t>(stream.gcount()));
    // Checked as the window will read it: empty stations cost nothing.
    TVirtualTree tree(kStationRootCaption);
    const TLoadStatus status =
        tree.LoadFromStream(bytes, TStreamLoadOptions{.DropEmptyStations = true});
    return status == TLoadStatus::lsComplete && tree.Root() != nullptr;
}

bool DownloadDatabase(std::string_view serverHost, const std::filesystem::path& configDir) {
    const std::string url = ServiceAddress(serverHost, kUpdateDatabasePath);
    if (url.empty()) {
        return false;
    }
    const std::filesystem::path target = configDir / kUpdateDatabaseName;
    // Staged beside the target, so the final rename stays on one file system.
    std::filesystem::path staged = target;
    staged += ".download";
    // Every failure removes the staged file, so the target is replaced only by a file that passed
    // IsStationDatabaseFile.
    if (!DownloadToFile(url, staged)) {
        RemoveQuietly(staged);
        return false;
    }
    if (!IsStationDatabaseFile(staged)) {
        RemoveQuietly(staged);
        return false;
    }
    std::error_code error;
    std::filesystem::rename(staged, target, error);
    if (error) {
        RemoveQuietly(staged);
        return false;
    }
    return true;
}

TUpdateCheck::TUpdateCheck(TIniFile& ini, std::filesystem::path configDir,
                           TUpdateCallbacks callbacks)
    : FIni(ini), FConfigDir(std::move(configDir)), FCallbacks(std::move(callbacks)) {}

TUpdateCheck::~TUpdateCheck() {
    FLifetime.End();
}

bool TUpdateCheck::HasServer() const {
    // A usable configured host, or directory mode with the online directory enabled.
    return !ServiceAddress(ReadSetting(FIni, kSettingServerHost), "/").empty() ||
           (UsesDirectory() && ReadSetting(FIni, kSettingOnlineDirectory));
}

bool TUpdateCheck::UsesDirectory() const {
    return TrimBlanks(ReadSetting(FIni, kSettingServerHost)).empty();
}

bool TUpdateCheck::AutoCheck(std::int64_t now) {
    if (!UsesDirectory() || !ReadSetting(FIni, kSettingOnlineDirectory)) {
        return false;
    }
    const std::string last = ReadSetting(FIni, kSettingDirectoryChecked);
    std::int64_t checked = 0;
    try {
        // A missing or unparsable stamp counts as never checked.
        checked = last.empty() ? 0 : std::stoll(last);
    } catch (const std::exception&) {
        checked = 0;
    }
    // A time in the future (a clock set back) counts as long ago.
    if (checked > 0 && checked <= now && now - checked < kAutoCheckIntervalSeconds) {
        return false;
    }
    mnuUpdateClick();
    // True whenever a check is running afterwards, including one that was already running.
    return FState == TUpdateState::usChecking;
}

void TUpdateCheck::mnuUpdateClick() {
    // A second request while a check or download runs does nothing.
    if (FState == TUpdateState::usChecking || FState == TUpdateState::usDownloading) {
        return;
    }
    if (FCallbacks.SetMenuEnabled) {
        FCallbacks.SetMenuEnabled(false);
    }
    FState = TUpdateState::usChecking;
    FNewestVersion.clear();
    FServerHost = ReadSetting(FIni, kSettingServerHost);
    // newest and bases are shared with the worker; the bases found here are kept for the download
    // step.
    auto newest = std::make_shared<std::string>();
    FDirectoryBases = std::make_shared<std::vector<std::string>>();
    // Both outcomes reach VersionArrived through a token of FLifetime; an exception arrives as an
    // empty version.
    TAnonymousThread<bool>::Create(
        [newest, host = FServerHost, directory = UsesDirectory(),
         settings = ReadDirectorySettings(FIni), bases = FDirectoryBases] {
            if (directory) {
                // Discovery blocks for the name look-up, so it runs here too.
                *bases = DirectoryBaseUrls(settings);
                *newest = FetchDirectoryVersion(*bases);
            } else {
                *newest = FetchDatabaseVersion(host);
            }
            return !newest->empty();
        },
        [this, token = FLifetime.Token(), newest](bool) {
            (void)token.Run([&] { VersionArrived(std::move(*newest)); });
        },
        [this, token = FLifetime.Token()](const std::exception&) {
            (void)token.Run([&] { VersionArrived({}); });
        });
}

void TUpdateCheck::VersionArrived(std::string newest) {
    FNewestVersion = std::move(newest);
    // The stamp is written only in directory mode and only when a version came back.
    if (TrimBlanks(FServerHost).empty() && !FNewestVersion.empty()) {
        // The week until the next automatic check counts from a check that reached the
        // directory, so a start without network tries again at the next start.
        const auto now = std::chrono::duration_cast<std::chrono::seconds>(
            std::chrono::system_clock::now().time_since_epoch());
        WriteSetting(FIni, kSettingDirectoryChecked, std::to_string(now.count()));
        (void)FIni.UpdateFile();
    }
    const std::string installed = ReadSetting(FIni, kSettingServerVersion);
    // Directory and server versions are compared by their own rules.
    const bool newer = TrimBlanks(FServerHost).empty()
                           ? IsNewerDirectoryVersion(FNewestVersion, installed)
                           : IsNewerVersion(FNewestVersion, installed);
    if (FNewestVersion.empty() || !newer) {
        FState = TUpdateState::usUpToDate;
        return;
    }
    // A missing AskUser counts as no; declining enables the menu again.
    const bool yes = FCallbacks.AskUser && FCallbacks.AskUser();
    if (!yes) {
        FState = TUpdateState::usDeclined;
        if (FCallbacks.SetMenuEnabled) {
            FCallbacks.SetMenuEnabled(true);
        }
        return;
    }
    FState = TUpdateState::usDownloading;
    TAnonymousThread<bool>::Create(
        [host = FServerHost, dir = FConfigDir, bases = FDirectoryBases] {
            if (TrimBlanks(host).empty()) {
                return DownloadDirectoryDatabase(*bases, dir);
            }
            return DownloadDatabase(host, dir);
        },
        [this, token = FLifetime.Token()](bool success) {
            (void)token.Run([&] { DownloadFinished(success); });
        },
        [this, token = FLifetime.Token()](const std::exception&) {
            (void)token.Run([&] { DownloadFinished(false); });
        });
}

void TUpdateCheck::DownloadFinished(bool success) {
    if (success) {
        if (FCallbacks.ReloadViews) {
            // The new file is in place either way: its version must be remembered even when a
            // view fails to reload.
            try {
                FCallbacks.ReloadViews();
            } catch (const std::exception&) {
            }
        }
        WriteSetting(FIni, kSettingServerVersion, FNewestVersion);
        (void)FIni.UpdateFile();
        FState = TUpdateState::usUpdated;
    } else {
        FState = TUpdateState::usFailed;
    }
    if (FCallbacks.SetMenuEnabled) {
        // After a successful update the menu stays disabled; after a failure it can be used again.
        FCallbacks.SetMenuEnabled(!success);
    }
}
