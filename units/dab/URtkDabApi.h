#pragma once

// The C interface of the DAB tuner library ("RTDAB_..." entry points, C calling convention).
// Shared by the library and by TRealtek, which loads it at run time.

#include <cstdint>

extern "C" {

// FIC data: a run of 32-byte FIBs; nMode is not used.
using TRTDAB_NOTIFY_FIC_DATA_FUNCTION = void (*)(std::uint8_t* pBuffer, std::int32_t nSize,
                                                 std::uint16_t nMode);
// Data of an added sub-channel: one Layer II frame (DAB) or one audio super frame without RS
// parity (DAB+).
using TRTDAB_NOTIFY_MSC_DATA_FUNCTION = void (*)(std::uint8_t* pBuffer, std::int32_t nSize,
                                                 std::uint8_t nSubChId);
using TRTDAB_NOTIFY_PKT_DATA_FUNCTION = void (*)(std::uint8_t* pBuffer, std::int32_t nSize,
                                                 std::int32_t nAddress, std::uint8_t nSubChId);
using TRTDAB_NOTIFY_STREAM_DATA_FUNCTION = void (*)(char* pBuffer, std::int32_t nSize,
                                                    std::int32_t nSubChId);

using TRTDAB_SetFICCallBack = std::int32_t (*)(TRTDAB_NOTIFY_FIC_DATA_FUNCTION pfnFICCallback);
using TRTDAB_SetMSCCallBack = std::int32_t (*)(TRTDAB_NOTIFY_MSC_DATA_FUNCTION pfnMSCCallback);
using TRTDAB_SetPacketCallBack = std::int32_t (*)(TRTDAB_NOTIFY_PKT_DATA_FUNCTION pfnPKTCallback);
using TRTDAB_SetStreamDataCallback =
    std::int32_t (*)(TRTDAB_NOTIFY_STREAM_DATA_FUNCTION pfnStreamDataCallBack);
using TRTDAB_OpenDevice = std::int32_t (*)();
using TRTDAB_CloseDevice = std::int32_t (*)();
using TRTDAB_SetFreqAndBW = std::int32_t (*)(std::int32_t nFrequency, std::int32_t nBandwidth);
using TRTDAB_GetFreqAndBW = std::int32_t (*)(std::int32_t* nFrequency, std::int32_t* nBandwidth);
using TRTDAB_GetSignalLock = std::int32_t (*)(std::int32_t* pnLock);
using TRTDAB_GetSignalStrength = std::int32_t (*)(std::int32_t* pnStrength);
using TRTDAB_GetSignalPresent = std::int32_t (*)(std::int32_t* pnPresent);
using TRTDAB_GetSignalQuality = std::int32_t (*)(std::int32_t* pnQuality);
using TRTDAB_AddServiceCom = std::int32_t (*)(std::uint8_t mode, std::uint8_t subChld,
                                              std::uint16_t StartCU, std::uint8_t UEP_EEP,
                                              std::uint8_t UEPTabIdx, std::uint8_t EEPIdx,
                                              std::uint16_t CUNum, std::uint16_t PacketAddr,
                                              std::uint8_t FECScheme);
using TRTDAB_DelServiceCom = std::int32_t (*)(std::uint8_t mode, std::uint8_t SubChld,
                                              std::uint16_t PacketAddr);
using TRTDAB_ChangeSCOrg = std::int32_t (*)(std::uint8_t mode, std::uint8_t SubChld,
                                            std::uint8_t StartCU, std::uint8_t UEP_EEP,
                                            std::uint8_t UEPTabIdx, std::uint8_t EEPIdy,
                                            std::uint16_t CUNum, std::uint16_t PacketAddr,
                                            std::uint8_t FECScheme, std::int32_t CIFCurCnt,
                                            std::int32_t OcurCnt);
using TRTDAB_GetTunerRange = std::int32_t (*)(std::uint32_t* nRange);
// Why the source of the tuned frequency ended (a NUL-terminated text, cut to nSize): 1 when it
// has ended, 0 while it runs. Optional: a library without it tells no reason.
using TRTDAB_GetSourceError = std::int32_t (*)(char* pBuffer, std::int32_t nSize);
// The signal-to-noise ratio of the tuned signal in tenths of a dB: 1 when the source
// demodulates the signal itself and has measured it, 0 otherwise (an ETI source). Optional.
using TRTDAB_GetSignalNoiseRatio = std::int32_t (*)(std::int32_t* pnTenthsDb);
using TRTDAB_Start = std::int32_t (*)();
using TRTDAB_Stop = std::int32_t (*)();
}

// Lock states of GetSignalLock besides 0 (not yet) and 1 (locked): the frequency is known to
// carry no signal; the source of the frequency has ended (a stick unplugged, a server gone, a
// recording over) and delivers nothing until the next SetFreqAndBW. Both read as "no signal" to
// a caller that only knows negative values.
inline constexpr std::int32_t kRtDabLockNoSignal = -1;
inline constexpr std::int32_t kRtDabLockSourceEnded = -2;

// Sub-channel modes of AddServiceCom/DelServiceCom.
inline constexpr std::uint8_t kRtDabModeDab = 0;
inline constexpr std::uint8_t kRtDabModeDabPlus = 3;
