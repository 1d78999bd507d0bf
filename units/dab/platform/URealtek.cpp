/*
 * Loads the DAB tuner library at run time, binds its entry points into one TRealtek, and opens and
 * starts the device. ReloadDLL tries the executable's folder, then the system search path, and
 * sets FError from the open and start. Retry repeats those at most every 2 s while they fail. The
 * library's FIC and MSC callbacks carry no context, so RouteFic and RouteMsc forward them under
 * GRouteLock to the single listener set through SetListener.
 */
#include "dab/platform/URealtek.h"

#include <array>
#include <dlfcn.h>
#include <mutex>
#include <system_error>

namespace {

// On failure the empty path makes ReloadDLL skip the folder and use the system search only.
std::filesystem::path ExecutableDir() {
    std::error_code error;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : exe.parent_path();
}

// The library's callbacks have no context argument: one route per program leads them to the
// current listener. The lock is held while a listener runs, so SetListener can wait for a
// callback in progress before the old listener goes away.
std::mutex GRouteLock;
IDabTunerListener* GListener = nullptr;

void RouteFic(std::uint8_t* buffer, std::int32_t size, std::uint16_t) {
    if (buffer == nullptr || size <= 0) {
        return;
    }
    // Exceptions from the listener are swallowed so that they never unwind through the library's
    // frames.
    try {
        std::lock_guard lock(GRouteLock);
        if (GListener != nullptr) {
            GListener->OnFicData({buffer, static_cast<std::size_t>(size)});
        }
    } catch (...) {
        // never into the library
    }
}

// Works like RouteFic, and also passes the sub-channel id on so the listener can tell MSC streams
// apart.
void RouteMsc(std::uint8_t* buffer, std::int32_t size, std::uint8_t subChId) {
    if (buffer == nullptr || size <= 0) {
        return;
    }
    try {
        std::lock_guard lock(GRouteLock);
        if (GListener != nullptr) {
            GListener->OnMscData({buffer, static_cast<std::size_t>(size)}, subChId);
        }
    } catch (...) {
        // never into the library
    }
}

std::uint8_t SubChannelMode(const TDabChannel& service) {
    return service.IsDabPlus() ? kRtDabModeDabPlus : kRtDabModeDab;
}

// dlsym yields null for a symbol the library lacks, so that entry point stays null and the
// wrappers that check it do nothing.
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

// The entry points are reset along with the handle, since after dlclose their addresses may no
// longer be valid.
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
    GetSourceError = nullptr;
    GetSignalNoiseRatio = nullptr;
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
    // Set before the checks below, so each early return leaves the tuner reported unusable.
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
    Lookup(FDLLHandle, "RTDAB_GetSourceError", GetSourceError);
    Lookup(FDLLHandle, "RTDAB_GetSignalNoiseRatio", GetSignalNoiseRatio);
    Lookup(FDLLHandle, "RTDAB_Start", Start);
    Lookup(FDLLHandle, "RTDAB_Stop", Stop);
    if (OpenDevice == nullptr) {
        return;
    }
    try {
        // The tuner is usable only when OpenDevice returns exactly 1 and Start exists and returns
        // non-zero; an exception from either counts as failure.
        FError = !(OpenDevice() == 1 && Start != nullptr && Start() != 0);
    } catch (...) {
        FError = true;
    }
    FLastTry = std::chrono::steady_clock::now();
}

void TRealtek::Retry() {
    if (!FError || OpenDevice == nullptr || Start == nullptr) {
        return;
    }
    std::lock_guard lock(FRetryLock);
    const auto now = std::chrono::steady_clock::now();
    // FError is read again under the lock because another thread may have succeeded in the
    // meantime. For example, a call 1.9 s after the last try returns at once, and one at 2.1 s
    // tries again.
    if (!FError || now - FLastTry < std::chrono::seconds(2)) {
        return;
    }
    FLastTry = now;
    try {
        FError = !(OpenDevice() == 1 && Start() != 0);
    } catch (...) {
        FError = true;
    }
}

// Swapping the listener under GRouteLock means no callback is still inside the old listener when
// this returns. Clearing the listener leaves the callbacks registered, and the routes then drop
// the data.
void TRealtek::SetListener(IDabTunerListener* listener) {
    {
        std::lock_guard lock(GRouteLock);
        GListener = listener;
    }
    if (listener != nullptr && SetFICCallBack != nullptr && SetMSCCallBack != nullptr) {
        SetFICCallBack(RouteFic);
        SetMSCCallBack(RouteMsc);
    }
}

void TRealtek::Tune(std::int32_t kHz, std::int32_t bandwidth) {
    if (SetFreqAndBW != nullptr) {
        SetFreqAndBW(kHz, bandwidth);
    }
}

bool TRealtek::SignalPresent() {
    std::int32_t value = 0;
    if (GetSignalPresent != nullptr) {
        (void)GetSignalPresent(&value);
    }
    return value > 0;
}

// A lock state of 1 or more counts as locked, and NoSignal takes any negative state. A missing
// GetSignalLock leaves 0, which counts as neither.
bool TRealtek::SignalLocked() {
    std::int32_t value = 0;
    if (GetSignalLock != nullptr) {
        (void)GetSignalLock(&value);
    }
    return value >= 1;
}

bool TRealtek::NoSignal() {
    std::int32_t value = 0;
    if (GetSignalLock != nullptr) {
        (void)GetSignalLock(&value);
    }
    return value < 0;
}

std::optional<std::string> TRealtek::SourceLost() {
    std::int32_t value = 0;
    if (GetSignalLock != nullptr) {
        (void)GetSignalLock(&value);
    }
    if (value != kRtDabLockSourceEnded) {
        return std::nullopt;
    }
    // The last byte is forced to 0 so that the string ends inside the 256 bytes even when the
    // library fills them all.
    std::array<char, 256> reason{};
    if (GetSourceError != nullptr) {
        (void)GetSourceError(reason.data(), static_cast<std::int32_t>(reason.size()));
        reason.back() = 0;
    }
    return std::string(reason.data());
}

// The library reports tenths, so 123 becomes 12.3; any return value other than 1 means there is no
// reading.
std::optional<float> TRealtek::SignalToNoise() {
    std::int32_t tenths = 0;
    if (GetSignalNoiseRatio == nullptr || GetSignalNoiseRatio(&tenths) != 1) {
        return std::nullopt;
    }
    return static_cast<float>(tenths) / 10.F;
}

std::int32_t TRealtek::SignalQuality() {
    std::int32_t value = 0;
    if (GetSignalQuality != nullptr) {
        (void)GetSignalQuality(&value);
    }
    return value;
}

void TRealtek::AddSubChannel(const TDabChannel& service) {
    if (AddServiceCom != nullptr) {
        AddServiceCom(SubChannelMode(service), service.subchid, service.start_addr, service.uep_eep,
                      service.protect, service.protect, service.subchsz, 0, 2);
    }
}

void TRealtek::RemoveSubChannel(const TDabChannel& service) {
    if (DelServiceCom != nullptr) {
        DelServiceCom(SubChannelMode(service), service.subchid, service.start_addr);
    }
}

// A function-local static: the first call constructs it, which loads and starts the device, and
// concurrent first calls wait for that one construction.
TRealtek& Realtek() {
    static TRealtek realtek;
    return realtek;
}

bool DABAvailable() {
    TRealtek& tuner = Realtek();
    tuner.Retry();
    return !tuner.Error();
}
