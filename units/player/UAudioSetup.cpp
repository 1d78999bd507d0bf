#include "player/UAudioSetup.h"

#include "core/UTrace.h"
#include "engine/UAudioEngine.h"

bool TAudioSetup::InitAudio(std::int32_t device) {
    Trace("Initialize Audio");
    if (FEngine == nullptr || !FEngine->Init(device, kSampleRate, 0)) {
        return false;
    }
    // AAC and Windows Media are built into the engine: there are no add-ons to load.
    FEngine->SetConfig(kConfigNetPlaylist, 1);
    // Milliseconds without data before a connection counts as lost.
    FEngine->SetConfig(kConfigNetTimeout, 2000);
    // A dropped or stalled station comes back on its own while the buffered audio plays.
    FEngine->SetConfig(kConfigNetReconnect, 1);
    FEngine->SetConfig(kConfigUnknown39, 1);
    // No pre-buffering in the engine: the open task shows the buffer level itself.
    FEngine->SetConfig(kConfigNetPrebuf, 0);
    FEngine->SetConfig(kConfigWmaPrebuf, 0);
    return true;
}

std::vector<std::string> TAudioSetup::DeviceNames() const {
    std::vector<std::string> names;
    for (std::int32_t i = 0; FEngine != nullptr; ++i) {
        const auto info = FEngine->GetDeviceInfo(i);
        if (!info) {
            break;
        }
        names.push_back(info->Name);
    }
    return names;
}

TAudioSetup::TDeviceChange TAudioSetup::SelectDevice(std::int32_t device) {
    TDeviceChange change{device, false};
    if (FEngine == nullptr || device == FEngine->GetDevice()) {
        return change;
    }
    bool set = FEngine->SetDevice(device);
    if (!set && InitAudio(device)) {
        set = FEngine->SetDevice(device);
    }
    if (set) {
        change.Reload = true;
    } else {
        change.Device = kAutomaticDevice;
    }
    return change;
}
