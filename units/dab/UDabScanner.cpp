#include "dab/UDabScanner.h"

#include <fstream>

#include "core/UAtomicFile.h"

std::vector<TDabChannel> LoadDabChannels(const std::filesystem::path& file) {
    std::vector<TDabChannel> channels;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return channels;
    }
    TDabChannel record;
    while (in.read(reinterpret_cast<char*>(&record), sizeof(record))) {
        channels.push_back(record);
    }
    return channels;
}

bool SaveDabChannels(const std::filesystem::path& file, std::span<const TDabChannel> channels) {
    try {
        TAtomicFile out(file);
        if (!out.IsOpen()) {
            return false;
        }
        const auto bytes = std::as_bytes(channels);
        const std::span<const std::uint8_t> data(
            reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        return out.Write(data) && out.Commit();
    } catch (...) {
        return false;
    }
}

double ScanPercent(std::size_t i, std::size_t n) {
    if (n <= 1) {
        return 100.0;
    }
    return 100.0 * static_cast<double>(i) / static_cast<double>(n - 1);
}

std::string FormatScanText(std::string_view pattern, std::size_t found, std::string_view block) {
    std::string text;
    bool numberDone = false;
    bool textDone = false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == '%' && i + 1 < pattern.size()) {
            const char kind = pattern[i + 1];
            if (kind == 'd' && !numberDone) {
                text += std::to_string(found);
                numberDone = true;
                ++i;
                continue;
            }
            if (kind == 's' && !textDone) {
                text += block;
                textDone = true;
                ++i;
                continue;
            }
        }
        text += pattern[i];
    }
    return text;
}

std::vector<TDabChannel> TDabScanner::ScanBand(std::span<const TFreqs> blocks,
                                               const TOnProgress& onProgress,
                                               const std::atomic<bool>& cancelled) {
    std::vector<TDabChannel> found;
    for (std::size_t i = 0; i < blocks.size() && !cancelled; ++i) {
        const TFreqs& block = blocks[i];
        if (onProgress) {
            onProgress(TScanProgress{i, blocks.size(), ScanPercent(i, blocks.size()), found.size(),
                                     std::string(block.Block)});
        }
        if (FHasSource && !FHasSource(block.Freq)) {
            continue;
        }
        const auto scan = FSession.ScanEnsemble(block.Freq, block.BW);
        found.insert(found.end(), scan.Services.begin(), scan.Services.end());
    }
    return found;
}
