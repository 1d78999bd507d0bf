#include "dab/platform/URealtek.h"

#include <dlfcn.h>
#include <system_error>

namespace {

std::filesystem::path ExecutableDir() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path();
}

template <typename T> void Lookup(void* handle, const char* name, T& entry) {
    entry = reinterpret_cast<T>(dlsym(handle, name));
}

} // namespace

TRealtek::TRealtek() : TRealtek(ExecutableDir()) {}

TRealtek::TRealtek(std::filesystem::path programDir) : FProgramDir(std::move(programDir)) {
    ReloadDLL();
}

TRealtek::~TRealtek() {
    Unload();
}

void TRealtek::Unload() {
    if (FDLLHandle != nullptr) {
        dlclose(FDLLHandle);
        FDLLHandle = nullptr;
    }
    SetFICCallBack = nullptr;
    SetMSCCallBack = nullptr;
    SetPacketCallBack = nullptr;
    SetStreamDataCallback = nullptr;
    OpenDevice = nullptr;
    CloseDevice = nullptr;
    SetFreqAndBW = nullptr;
    GetFreqAndBW = nullptr;
    GetSignalLock = nullptr;
    GetSignalStrength = nullptr;
    GetSignalPresent = nullptr;
    GetSignalQuality = nullptr;
    AddServiceCom = nullptr;
    DelServiceCom = nullptr;
    ChangeSCOrg = nullptr;
    GetTunerRange = nullptr;
    Start = nullptr;
    Stop = nullptr;
}

void TRealtek::ReloadDLL() {
    Unload();
    if (!FProgramDir.empty()) {
        FDLLHandle = dlopen((FProgramDir / kLibraryName).c_str(), RTLD_NOW | RTLD_LOCAL);
    }
    if (FDLLHandle == nullptr) {
        FDLLHandle = dlopen(kLibraryName, RTLD_NOW | RTLD_LOCAL);
    }
    FError = true;
    if (FDLLHandle == nullptr) {
        return;
    }
    Lookup(FDLLHandle, "RTDAB_SetFICCallBack", SetFICCallBack);
    Lookup(FDLLHandle, "RTDAB_SetMSCCallBack", SetMSCCallBack);
    Lookup(FDLLHandle, "RTDAB_SetPacketCallBack", SetPacketCallBack);
    Lookup(FDLLHandle, "RTDAB_SetStreamDataCallBack", SetStreamDataCallback);
    Lookup(FDLLHandle, "RTDAB_OpenDevice", OpenDevice);
    Lookup(FDLLHandle, "RTDAB_CloseDevice", CloseDevice);
    Lookup(FDLLHandle, "RTDAB_SetFreqAndBW", SetFreqAndBW);
    Lookup(FDLLHandle, "RTDAB_GetFreqAndBW", GetFreqAndBW);
    Lookup(FDLLHandle, "RTDAB_GetSignalLock", GetSignalLock);
    Lookup(FDLLHandle, "RTDAB_GetSignalStrength", GetSignalStrength);
    Lookup(FDLLHandle, "RTDAB_GetSignalPresent", GetSignalPresent);
    Lookup(FDLLHandle, "RTDAB_GetSignalQuality", GetSignalQuality);
    Lookup(FDLLHandle, "RTDAB_AddServiceCom", AddServiceCom);
    Lookup(FDLLHandle, "RTDAB_DelServiceCom", DelServiceCom);
    Lookup(FDLLHandle, "RTDAB_ChangeSCOrg", ChangeSCOrg);
    Lookup(FDLLHandle, "RTDAB_GetTunerRange", GetTunerRange);
    Lookup(FDLLHandle, "RTDAB_Start", Start);
    Lookup(FDLLHandle, "RTDAB_Stop", Stop);
    if (OpenDevice == nullptr) {
        return;
    }
    try {
        FError = !(OpenDevice() == 1 && Start != nullptr && Start() != 0);
    } catch (...) {
        FError = true;
    }
}

TRealtek& Realtek() {
    static TRealtek realtek;
    return realtek;
}

bool DABAvailable() {
    return !Realtek().Error();
}
