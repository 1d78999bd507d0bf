#include "player/UPlayerSettings.h"

#include <cmath>

#include "core/UIniFile.h"
#include "core/USettingsKeys.h"
#include "player/ULayoutSwitch.h"

TPlayerSettings ReadPlayerSettings(const TIniFile& ini) {
    TPlayerSettings settings;
    settings.Volume = static_cast<float>(ReadSetting(ini, kSettingVolume));
    settings.Device = ReadSetting(ini, kSettingDevices);
    settings.Bounds = TRect{ReadSetting(ini, kSettingLeft), ReadSetting(ini, kSettingTop),
                            ReadSetting(ini, kSettingWidth), ReadSetting(ini, kSettingHeight)};
    return settings;
}

void SavePlayerSettings(TIniFile& ini, const TPlayerSettings& settings,
                        const TFavoriteList& favorites, const TFavoriteList& history) {
    TIniUpdate batch(ini);
    WriteSetting(ini, kSettingVolume,
                 std::round(static_cast<double>(settings.Volume) * 1000.0) / 1000.0);
    WriteSetting(ini, kSettingLeft, settings.Bounds.Left);
    WriteSetting(ini, kSettingTop, settings.Bounds.Top);
    WriteSetting(ini, kSettingWidth, settings.Bounds.Width);
    WriteSetting(ini, kSettingHeight, settings.Bounds.Height);
    WriteSetting(ini, kSettingPlayerKind, PlayerKindToSetting(settings.PlayerKind));
    if (settings.MiniPlayer) {
        ini.WriteInteger(kSettingMiniPlayerLeft.Section, kSettingMiniPlayerLeft.Key,
                         settings.MiniPlayer->Left);
        ini.WriteInteger(kSettingMiniPlayerTop.Section, kSettingMiniPlayerTop.Key,
                         settings.MiniPlayer->Top);
    }
    SaveFavorites(ini, favorites);
    SaveHistory(ini, history);
}
