#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>

#include "dab/UDabTuner.h"
#include "dab/URtkDabApi.h"

// The tuner library, loaded at run time: first "libRTKDAB.so" from the program's folder, then
// by name through the system's library search. One instance per program (Realtek()); the
// entry points are public for the DAB parts to call. A missing entry point stays null.
//
// Destruction unloads the library without stopping the device (shutdown does that first).
//
// As an IDabTuner it routes the library's FIC and MSC callbacks (which carry no context) to
// one listener for the whole program; the entry points above stay usable directly.
class TRealtek final : public IDabTuner {
public:
    static constexpr const char* kLibraryName = "libRTKDAB.so";

    TRealtek();
    // Looks in programDir instead of the executable's folder (tests, tools).
    explicit TRealtek(std::filesystem::path programDir);
    ~TRealtek() override;
    TRealtek(const TRealtek&) = delete;
    TRealtek& operator=(const TRealtek&) = delete;

    // Unloads, loads again, looks up the entry points, opens and starts the device.
    void ReloadDLL();
    // True when the tuner is not usable.
    [[nodiscard]] bool Error() const { return FError; }
    // When the tuner is not usable, asks the library's device again (at most every 2 s): a
    // stick plugged in since makes it usable. Any thread.
    void Retry();
    [[nodiscard]] bool Loaded() const { return FDLLHandle != nullptr; }

    // IDabTuner; a missing entry point makes the call do nothing (or report no signal).
    void SetListener(IDabTunerListener* listener) override;
    void Tune(std::int32_t kHz, std::int32_t bandwidth) override;
    [[nodiscard]] bool SignalPresent() override;
    [[nodiscard]] bool SignalLocked() override;
    [[nodiscard]] std::int32_t SignalQuality() override;
    // The library reports -1 as the lock state of a frequency without signal.
    [[nodiscard]] bool NoSignal() override;
    // The library reports kRtDabLockSourceEnded as the lock state, and the reason through
    // GetSourceError when it has that entry point.
    [[nodiscard]] std::optional<std::string> SourceLost() override;
    // GetSignalNoiseRatio when the library has that entry point.
    [[nodiscard]] std::optional<float> SignalToNoise() override;
    void AddSubChannel(const TDabChannel& service) override;
    void RemoveSubChannel(const TDabChannel& service) override;

    TRTDAB_SetFICCallBack SetFICCallBack = nullptr;
    TRTDAB_SetMSCCallBack SetMSCCallBack = nullptr;
    TRTDAB_SetPacketCallBack SetPacketCallBack = nullptr;
    TRTDAB_SetStreamDataCallback SetStreamDataCallback = nullptr;
    TRTDAB_OpenDevice OpenDevice = nullptr;
    TRTDAB_CloseDevice CloseDevice = nullptr;
    TRTDAB_SetFreqAndBW SetFreqAndBW = nullptr;
    TRTDAB_GetFreqAndBW GetFreqAndBW = nullptr;
    TRTDAB_GetSignalLock GetSignalLock = nullptr;
    TRTDAB_GetSignalStrength GetSignalStrength = nullptr;
    TRTDAB_GetSignalPresent GetSignalPresent = nullptr;
    TRTDAB_GetSignalQuality GetSignalQuality = nullptr;
    TRTDAB_AddServiceCom AddServiceCom = nullptr;
    TRTDAB_DelServiceCom DelServiceCom = nullptr;
    TRTDAB_ChangeSCOrg ChangeSCOrg = nullptr;
    TRTDAB_GetTunerRange GetTunerRange = nullptr;
    TRTDAB_GetSourceError GetSourceError = nullptr;
    TRTDAB_GetSignalNoiseRatio GetSignalNoiseRatio = nullptr;
    TRTDAB_Start Start = nullptr;
    TRTDAB_Stop Stop = nullptr;

private:
    void Unload();

    std::filesystem::path FProgramDir;
    void* FDLLHandle = nullptr;
    std::atomic<bool> FError{true};
    std::mutex FRetryLock;
    std::chrono::steady_clock::time_point FLastTry{};
};

// The program's tuner, created (loaded, opened, started) on first use.
[[nodiscard]] TRealtek& Realtek();
// The tuner library is loaded and its device open and running; asks the device again when it
// was not (TRealtek::Retry).
[[nodiscard]] bool DABAvailable();
