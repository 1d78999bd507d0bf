#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

class TPADProcessor;

// Consumer of reassembled X-PAD data groups (MOT, Journaline). The processor calls Reset
// when it is reset, Release when it is destroyed and DataGroup for every complete group,
// all on the thread that calls Parse (Reset/Release: the owner's thread).
class ICustomDecoder {
public:
    virtual ~ICustomDecoder() = default;
    virtual void Reset(TPADProcessor& processor) = 0;
    virtual void Release() = 0;
    // appType: the even X-PAD application type of the pair (12 for MOT).
    virtual void DataGroup(std::uint8_t appType, std::span<const std::uint8_t> group) = 0;
};

#pragma pack(push, 1)
struct TDLSInfo {
    bool m_bClear = false;
    bool m_bIsLast = false;
    bool m_bIsComplete = false;
    std::uint8_t SegmentBits = 0;
    std::uint8_t Toggle = 255; // 255: no label yet
    std::uint8_t Charset = 0;
    std::array<std::uint8_t, 128> Lbl{};
    std::uint8_t Length = 0;
};
#pragma pack(pop)
static_assert(sizeof(TDLSInfo) == 135);

struct TDlPlusTag {
    std::uint8_t Present = 0;
    std::uint8_t LinkBit = 0;
    std::uint8_t ItemRunning = 0;
    std::uint8_t ItemToggle = 0;
    std::uint8_t Start = 0;  // start marker: index of the first character
    std::uint8_t Length = 0; // length marker: characters - 1
    bool operator==(const TDlPlusTag&) const = default;
};

struct TDLPINFO {
    std::uint64_t ChangeMask = 0;
    std::uint64_t PresenceMask = 0; // bit n: content type n present
    std::array<TDlPlusTag, 64> Tags{};
};
static_assert(sizeof(TDLPINFO) == 400);

struct TPadnotifyInfo {
    bool DynLabelChanged = false;
    bool DlPlusChanged = false;
    TDLSInfo DlsInfo;
    TDLPINFO DlpInfo;
};

// Extracts F-PAD/X-PAD from Layer II frames and DAB+ access units, assembles the Dynamic
// Label (DLS) with its DL Plus tags and reassembles data groups for the installed hooks.
//
// Threads: Parse runs on the tuner's audio thread. Description and DlPlus may be read from
// any thread (they copy under FLock). Clear and the hook setters belong to the owner's thread
// while no Parse runs.
class TPADProcessor {
public:
    TPADProcessor();
    ~TPADProcessor();
    TPADProcessor(const TPADProcessor&) = delete;
    TPADProcessor& operator=(const TPADProcessor&) = delete;

    // data: one Layer II frame (isDabPlus false) or one AAC access unit without its CRC.
    void Parse(bool isDabPlus, std::span<const std::uint8_t> data);
    void Clear();

    // The last published dynamic label, UTF-8; empty before any label.
    [[nodiscard]] std::string Description() const;
    // The DL Plus table of the current label, and the text a tag points at in that label
    // (empty when the content type is not present, and for an item tag while the item does
    // not run). Tags live as long as their label: a new label or a clear command drops them,
    // and a command with another item toggle drops those of the item before.
    [[nodiscard]] TDLPINFO DlPlus() const;
    [[nodiscard]] std::string DlPlusText(std::uint8_t contentType) const;
    // The DL Plus content types of the item class, ITEM.TITLE (1) to ITEM.GENRE (11).
    static constexpr std::uint8_t kFirstItemType = 1;
    static constexpr std::uint8_t kLastItemType = 11;

    void SetMOTDecoder(std::shared_ptr<ICustomDecoder> decoder);
    void SetJournalineDecoder(std::shared_ptr<ICustomDecoder> decoder);

    [[nodiscard]] std::uint32_t BytesReceived() const { return FBytesReceived; }
    [[nodiscard]] std::uint32_t PADBytesReceived() const { return FPADBytesReceived; }
    // Data groups (DLS and others) dropped for a bad CRC.
    [[nodiscard]] std::uint32_t CrcErrors() const { return FCrcErrors; }

private:
    struct TAppBuffer {
        std::uint8_t DecoderSelector = 0; // 0: MOT hook, other: Journaline hook
        bool InProgress = false;
        std::vector<std::uint8_t> Buffer; // capacity = size
        std::uint16_t Expected = 0;
        std::uint16_t Assembled = 0;

        // Starts a group of `length` bytes with the first piece; length must fit the buffer.
        void Begin(std::size_t length, std::span<const std::uint8_t> data);
        // Adds a piece to the group in progress (nothing when none is).
        void Append(std::span<const std::uint8_t> data);
        // The assembled group once every byte is in (the group then ends); empty before.
        [[nodiscard]] std::span<const std::uint8_t> TakeComplete();
    };

    void ProcessXPad(std::span<const std::uint8_t> xpad, std::uint8_t fpad0, std::uint8_t fpad1);
    void Dispatch(std::uint8_t appType, std::span<const std::uint8_t> data, bool start);
    void DlsData(std::uint8_t appType, std::span<const std::uint8_t> data);
    void DlsGroup(std::span<const std::uint8_t> group);
    void DlPlusCommand(std::span<const std::uint8_t> group);
    // Drops the tag table, published too: its label has gone.
    void ResetDlPlus();
    void DataGroupData(std::uint8_t appType, std::span<const std::uint8_t> data, bool start);
    void Publish();

    mutable std::mutex FLock; // guards FDescription and FPublishedDlPlus
    std::string FDescription;
    TDLPINFO FPublishedDlPlus;
    std::array<std::uint8_t, 128> FPublishedLbl{};
    std::uint8_t FPublishedCharset = 0;

    std::shared_ptr<ICustomDecoder> FMOTDecoder;
    std::shared_ptr<ICustomDecoder> FJournalineDecoder;
    std::uint32_t FBytesReceived = 0;
    std::uint32_t FPADBytesReceived = 0;
    std::uint32_t FCrcErrors = 0;
    std::array<TAppBuffer, 32> FAppBuffers;
    std::uint8_t FPadType0 = 0;
    std::uint8_t FShortXPadCi = 0;
    std::array<std::uint8_t, 5> FContentIndicators{};
    std::uint8_t FNumCis = 0;
    std::uint16_t FDataGroupLen = 0;
    TPadnotifyInfo FNotifyInfo;
    std::uint8_t FItemToggle = 255; // of the tags in FNotifyInfo.DlpInfo; 255: none yet
};
