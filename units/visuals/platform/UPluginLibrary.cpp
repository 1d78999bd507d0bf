#include "visuals/platform/UPluginLibrary.h"

#include <cfenv>
#include <dlfcn.h>
#include <system_error>

TPluginLibrary::~TPluginLibrary() {
    Close();
}

bool TPluginLibrary::Open(const std::filesystem::path& library) {
    Close();
    FHandle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (FHandle == nullptr) {
        return false;
    }
    FFolder = library.has_parent_path() ? library.parent_path() : std::filesystem::path(".");
    void* symbol = dlsym(FHandle, "QueryModule");
    if (symbol == nullptr) {
        Close();
        return false;
    }
    const auto query = reinterpret_cast<TQueryModule>(symbol);
    FInfo = query();
    if (FInfo == nullptr) {
        Close();
        return false;
    }
    return true;
}

void TPluginLibrary::Close() {
    FInfo = nullptr;
    if (FHandle != nullptr) {
        dlclose(FHandle);
        FHandle = nullptr;
    }
}

std::string TPluginLibrary::Name() const {
    if (FInfo == nullptr || FInfo->PluginName == nullptr) {
        return {};
    }
    return FInfo->PluginName;
}

std::uint32_t TPluginLibrary::Required() const {
    return FInfo == nullptr ? 0 : FInfo->Required;
}

void TPluginLibrary::Initialize(const std::filesystem::path& settingsFile) {
    if (FInfo == nullptr) {
        return;
    }
    std::error_code error;
    const auto previous = std::filesystem::current_path(error);
    std::filesystem::current_path(FFolder, error);
    if (FInfo->OpenSettingsProc != nullptr && !settingsFile.empty()) {
        FInfo->OpenSettingsProc(settingsFile.c_str());
    }
    if (FInfo->InitializeProc != nullptr) {
        FInfo->InitializeProc();
    }
    if (!previous.empty()) {
        std::filesystem::current_path(previous, error);
    }
}

bool TPluginLibrary::Render(std::uint32_t* pixels, std::int32_t width, std::int32_t height,
                            const TVisData& data) {
    if (FInfo == nullptr || FInfo->RenderProc == nullptr) {
        return false;
    }
    const bool drawn = FInfo->RenderProc(pixels, width, height, width, &data) != 0;
    // A plug-in may leave floating-point exception flags behind; they must not leak into the
    // next frame's arithmetic.
    std::feclearexcept(FE_ALL_EXCEPT);
    return drawn;
}
