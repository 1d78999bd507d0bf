#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "visuals/USonique.h"

// The record a plug-in's QueryModule returns, in the field order plug-ins are written against,
// with the C calling convention and the platform's pointer size (a 64-bit build has 64-bit
// pointers, so the record is 80 bytes there instead of 40).
extern "C" {
struct TVisInfo {
    std::uint32_t Reserved;
    const char* PluginName;
    std::uint32_t Required;
    void (*InitializeProc)();
    std::uint8_t (*RenderProc)(std::uint32_t* video, std::int32_t width, std::int32_t height,
                               std::int32_t pitch, const TVisData* data);
    std::int32_t (*SaveSettingsProc)(const char* fileName);
    std::int32_t (*OpenSettingsProc)(const char* fileName);
    std::int32_t (*Deinit)();
    std::int32_t (*Clicked)(std::int32_t x, std::int32_t y, std::int32_t buttons);
    std::int32_t (*ReceiveQueryInterface)(void* queryInterface);
};
using TQueryModule = TVisInfo* (*)();
}

// One plug-in library loaded into this process. Used only by the helper process that runs
// plug-ins (tools/tunelark-visual-host): a crash here ends that process, never the player.
class TPluginLibrary {
public:
    TPluginLibrary() = default;
    ~TPluginLibrary();
    TPluginLibrary(const TPluginLibrary&) = delete;
    TPluginLibrary& operator=(const TPluginLibrary&) = delete;

    // Loads the library and asks QueryModule for its record; false when either fails.
    [[nodiscard]] bool Open(const std::filesystem::path& library);
    void Close();
    [[nodiscard]] std::string Name() const;
    [[nodiscard]] std::uint32_t Required() const;
    // OpenSettingsProc (when settingsFile is not empty) and InitializeProc, run in the
    // library's folder.
    void Initialize(const std::filesystem::path& settingsFile);
    // RenderProc with pitch = width pixels; the plug-in's result.
    bool Render(std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                const TVisData& data);

private:
    void* FHandle = nullptr;
    TVisInfo* FInfo = nullptr;
    std::filesystem::path FFolder;
};
