#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "dab/UBandPlan.h"
#include "dab/UDabSession.h"

// The DAB service list as "dabradio.dat" keeps it: the 36-byte records one after another,
// nothing else. A final piece shorter than a record is not taken; a missing or unreadable file
// gives an empty list.
[[nodiscard]] std::vector<TDabChannel> LoadDabChannels(const std::filesystem::path& file);
// Replaces the file atomically (a crash or a full disk leaves the old file); false on failure.
[[nodiscard]] bool SaveDabChannels(const std::filesystem::path& file,
                                   std::span<const TDabChannel> channels);

// The services of a scan with their whole labels and the label of the ensemble that carries
// them (Labels[i] and Ensembles[i] belong to Channels[i]; an ensemble may be unknown, "").
struct TDabServiceList {
    std::vector<TDabChannel> Channels;
    std::vector<std::string> Labels;
    std::vector<std::string> Ensembles;
    bool operator==(const TDabServiceList&) const = default;
};

// The whole labels are kept beside the list file (file name + ".labels"), as JSON naming each
// record's SId, frequency and sub-channel, because the records hold only 16 bytes of UTF-8;
// the ensemble labels go there too.
[[nodiscard]] std::filesystem::path DabLabelsFile(const std::filesystem::path& listFile);
[[nodiscard]] bool SaveDabLabels(const std::filesystem::path& listFile,
                                 const TDabServiceList& list);
// The caption of every record of channels: its whole label from the labels file when that
// names the same service at the same place and begins like the record, else the record's own
// label. A missing or damaged labels file gives the records' labels.
[[nodiscard]] std::vector<std::string> LoadDabLabels(const std::filesystem::path& listFile,
                                                     std::span<const TDabChannel> channels);
// The list file with the labels as above and each record's ensemble label from the labels
// file ("" when it names none for that record).
[[nodiscard]] TDabServiceList LoadDabServiceList(const std::filesystem::path& listFile);

// Progress of a band scan before block Position of Count is tuned.
struct TScanProgress {
    std::size_t Position = 0;
    std::size_t Count = 0;
    // 0 for the first block, 100 for the last.
    double Percent = 0;
    // Services found so far.
    std::size_t Found = 0;
    std::string Block;
    // The label of the last ensemble found; empty before the first.
    std::string Ensemble;
};

// The percentage shown while block i of n is scanned: 100 * i / (n - 1); 100 when n <= 1.
[[nodiscard]] double ScanPercent(std::size_t i, std::size_t n);

// The scan text: "Found Channels: %d\rCurrent Ensemble: %s" (or its translation) filled in.
// Only the first %d and the first %s are replaced, so a translation cannot inject more.
[[nodiscard]] std::string FormatScanText(std::string_view pattern, std::size_t found,
                                         std::string_view block);
// The same for a progress report: the ensemble's label, or the block before one is found.
[[nodiscard]] std::string FormatScanText(std::string_view pattern, const TScanProgress& progress);

// Scans every block of a band plan in order on the calling thread (a worker of the player or
// a tool's main thread) and returns the labelled services of every ensemble found.
class TDabScanner {
public:
    // Called on the scanning thread before each block is tuned and after each block that
    // held an ensemble.
    using TOnProgress = std::function<void(const TScanProgress&)>;
    // Whether the tuner has anything at all on a frequency (kHz). A block without one is passed
    // over without the signal polls. Empty: every block is polled.
    using THasSource = std::function<bool(std::int32_t kHz)>;

    explicit TDabScanner(TDabSession& session, THasSource hasSource = {})
        : FSession(session), FHasSource(std::move(hasSource)) {}

    // cancelled is polled between blocks; the session's own interruption ends a block's waits.
    [[nodiscard]] TDabServiceList ScanBand(std::span<const TFreqs> blocks,
                                           const TOnProgress& onProgress,
                                           const std::atomic<bool>& cancelled);

private:
    TDabSession& FSession;
    THasSource FHasSource;
};
