#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dab/UDabLabel.h"

using TDabName = std::array<char, 16>;

// The DAB service record: filled by the FIC parser, stored by the scan, kept byte for byte
// in "dabradio.dat" (36 bytes, little-endian integers) and read by playback.
#pragma pack(push, 1)
struct TDabChannel {
    std::uint8_t subchid = 255; // 255: the entry holds no service
    std::uint8_t ASCTy = 0;     // 63: DAB+ (AAC super frames), anything else: Layer II
    std::uint8_t ca_flag = 0;
    std::uint8_t ps = 0;
    std::uint32_t sid = 0;
    TDabName name{};              // UTF-8, zero padded, not terminated when all 16 bytes are used
    std::uint16_t start_addr = 0; // CU
    std::uint16_t subchsz = 0;    // CU; 0 = sub-channel not organised yet
    std::uint8_t option = 0;
    std::uint8_t uep_eep = 0; // 0 = short form (UEP), 1 = long form (EEP)
    std::uint8_t protect = 0; // EEP: protection level 0..3; UEP: table index 0..63
    std::uint8_t padding = 0;
    std::int32_t frequency = 0; // kHz

    // The label up to its first zero byte, trimmed; a character cut off by the 16-byte field is
    // left out rather than shown split.
    [[nodiscard]] std::string Name() const;
    [[nodiscard]] bool IsDabPlus() const { return ASCTy == 63; }
    bool operator==(const TDabChannel&) const = default;
};
#pragma pack(pop)
static_assert(sizeof(TDabChannel) == 36);
using PDabChannel = TDabChannel*;

inline constexpr std::size_t kFibSize = 32;

// Turns FIBs of one ensemble into the table of its audio services (FIG 0/1, 0/2, 1/0, 1/1).
//
// Threads: AddPacket/AddFibs run on the tuner's callback thread; Reset, Completed, Ensemble
// and GetChannel on the scanning thread. Every call takes the parser's lock, so a reader
// always sees whole records.
class TFicParser {
public:
    TFicParser();

    void Reset(std::int32_t frequency);
    // One 32-byte FIB; dropped when the CRC fails, when shorter than 32 bytes or when the
    // table is complete.
    void AddPacket(std::span<const std::uint8_t> fib);
    // A run of FIBs as the FIC callback delivers it; a remainder shorter than a FIB is dropped.
    void AddFibs(std::span<const std::uint8_t> data);

    [[nodiscard]] TDabChannel GetChannel(std::int32_t i) const;
    // The whole label of entry i as UTF-8 (the record keeps only its first 16 bytes); empty
    // when none was received.
    [[nodiscard]] std::string FullLabel(std::int32_t i) const;
    [[nodiscard]] std::string Ensemble() const;
    // The audio services of the table (a component on an organised sub-channel) in table
    // order, each with its whole label; a service whose label never came is named by its SId
    // ("0xD7A2"), in the record too.
    [[nodiscard]] std::vector<std::pair<TDabChannel, std::string>> Services() const;
    [[nodiscard]] bool Completed() const { return FCompleted.load(); }

    // Statistics for the signal figure: FIBs seen and FIBs with a good CRC.
    [[nodiscard]] std::uint64_t FibsReceived() const { return FFibsReceived.load(); }
    [[nodiscard]] std::uint64_t FibsValid() const { return FFibsValid.load(); }

private:
    void DecodeFig0(std::span<const std::uint8_t> fig);
    void DecodeFig1(std::span<const std::uint8_t> fig);
    void DecodeSubChannels(std::span<const std::uint8_t> fig);
    void DecodeServices(std::span<const std::uint8_t> fig);
    void CheckCompleted();

    mutable std::mutex FLock;
    std::string FEnsemble;
    std::array<TDabChannel, 64> FChannels{};
    std::array<std::string, 64> FFullLabels;
    std::array<std::uint8_t, 64> FDuplicates{};
    std::atomic<bool> FCompleted{false};
    std::atomic<std::uint64_t> FFibsReceived{0};
    std::atomic<std::uint64_t> FFibsValid{0};
};

// "0x" and the SId in upper-case hex, at least four digits.
[[nodiscard]] std::string SidText(std::uint32_t sid);

// The UEP sub-channel size in CU for a table index 0..63.
[[nodiscard]] std::uint16_t UepSubChannelSize(std::uint8_t tableIndex);
