#include "recording/UPlayRecording.h"

#include "recording/UVCR.h"

bool TPlayRecording::StartRecord(TEngineHandle channel, const std::string& station,
                                 const std::string& artistLine, const std::string& titleLine,
                                 std::string& error) {
    // A source that plays the channel writes its own file; else the download's bytes go raw.
    std::string ext;
    IRecordSource* source = nullptr;
    if (FSource != nullptr && channel != 0) {
        ext = FSource->RecordExtension(channel);
        if (!ext.empty()) {
            source = FSource;
        }
    }
    if (source == nullptr) {
        ext = ".rec";
        if (FEngine != nullptr && channel != 0) {
            if (const auto info = FEngine->ChannelGetInfo(channel)) {
                std::optional<TPluginInfo> plugin;
                if (info->Plugin != 0) {
                    plugin = FEngine->PluginGetInfo(info->Plugin);
                }
                ext = PlayRecordExtension(*info, plugin);
            }
        }
    }
    const std::string path = FVCR.CalculateFilename(station, artistLine, titleLine, ext);
    FRecorder.Stop();
    auto target = source != nullptr ? source->CreateRecordTarget(path, error)
                                    : CreateRawRecordTarget(path, error);
    if (!target) {
        return false;
    }
    // The song as the window's two lines show it.
    FRecorder.Start(std::move(target), MakeRecordingTags(artistLine, titleLine, station));
    return true;
}

bool TPlayRecording::TitleChanged(TEngineHandle channel, const std::string& station,
                                  const std::string& artistLine, const std::string& titleLine,
                                  std::string& error) {
    if (!FVCR.AutoSplitByTitle() || !FRecorder.IsRecording()) {
        return true;
    }
    return StartRecord(channel, station, artistLine, titleLine, error);
}
