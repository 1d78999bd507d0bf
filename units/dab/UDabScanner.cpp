#include "dab/UDabScanner.h"

#include <fstream>

#include <nlohmann/json.hpp>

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

std::filesystem::path DabLabelsFile(const std::filesystem::path& listFile) {
    auto file = listFile;
    file += ".labels";
    return file;
}

bool SaveDabLabels(const std::filesystem::path& listFile, const TDabServiceList& list) {
    try {
        auto entries = nlohmann::json::array();
        for (std::size_t i = 0; i < list.Channels.size(); ++i) {
            const TDabChannel& c = list.Channels[i];
            entries.push_back(
                {{"sid", c.sid},
                 {"frequency", c.frequency},
                 {"subchid", c.subchid},
                 {"label", i < list.Labels.size() ? list.Labels[i] : c.Name()},
                 {"ensemble", i < list.Ensembles.size() ? list.Ensembles[i] : std::string()}});
        }
        return SaveFileAtomically(DabLabelsFile(listFile), entries.dump(1));
    } catch (...) {
        return false;
    }
}

namespace {

// Labels and ensembles for the records of list from the labels file; entries that do not name
// the same service at the same place are passed over.
void ReadLabelsFile(const std::filesystem::path& listFile, TDabServiceList& list) {
    const auto& channels = list.Channels;
    list.Labels.clear();
    list.Ensembles.assign(channels.size(), std::string());
    for (const auto& c : channels) {
        list.Labels.push_back(c.Name());
    }
    try {
        std::ifstream in(DabLabelsFile(listFile), std::ios::binary);
        if (!in) {
            return;
        }
        const auto entries = nlohmann::json::parse(in, nullptr, false);
        if (!entries.is_array()) {
            return;
        }
        for (std::size_t i = 0; i < channels.size() && i < entries.size(); ++i) {
            const auto& e = entries[i];
            const TDabChannel& c = channels[i];
            if (!e.is_object() || e.value("sid", std::int64_t{-1}) != c.sid ||
                e.value("frequency", std::int64_t{-1}) != c.frequency ||
                e.value("subchid", std::int64_t{-1}) != c.subchid) {
                continue;
            }
            const auto label = e.value("label", std::string());
            if (!label.empty() && label.starts_with(list.Labels[i])) {
                list.Labels[i] = label;
            }
            list.Ensembles[i] = e.value("ensemble", std::string());
        }
    } catch (...) {
        // the records' own labels stay
    }
}

} // namespace

std::vector<std::string> LoadDabLabels(const std::filesystem::path& listFile,
                                       std::span<const TDabChannel> channels) {
    TDabServiceList list;
    list.Channels.assign(channels.begin(), channels.end());
    ReadLabelsFile(listFile, list);
    return list.Labels;
}

TDabServiceList LoadDabServiceList(const std::filesystem::path& listFile) {
    TDabServiceList list;
    list.Channels = LoadDabChannels(listFile);
    ReadLabelsFile(listFile, list);
    return list;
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

std::string FormatScanText(std::string_view pattern, const TScanProgress& progress) {
    return FormatScanText(pattern, progress.Found,
                          progress.Ensemble.empty() ? progress.Block : progress.Ensemble);
}

TDabServiceList TDabScanner::ScanBand(std::span<const TFreqs> blocks, const TOnProgress& onProgress,
                                      const std::atomic<bool>& cancelled) {
    TDabServiceList found;
    std::string ensemble;
    for (std::size_t i = 0; i < blocks.size() && !cancelled; ++i) {
        const TFreqs& block = blocks[i];
        const auto report = [&] {
            if (onProgress) {
                onProgress(TScanProgress{i, blocks.size(), ScanPercent(i, blocks.size()),
                                         found.Channels.size(), std::string(block.Block),
                                         ensemble});
            }
        };
        report();
        if (FHasSource && !FHasSource(block.Freq)) {
            continue;
        }
        const auto scan = FSession.ScanEnsemble(block.Freq, block.BW);
        for (std::size_t k = 0; k < scan.Services.size(); ++k) {
            found.Channels.push_back(scan.Services[k]);
            found.Labels.push_back(k < scan.FullLabels.size() ? scan.FullLabels[k]
                                                              : scan.Services[k].Name());
            found.Ensembles.push_back(scan.Label);
        }
        if (!scan.Services.empty() || !scan.Label.empty()) {
            ensemble = scan.Label.empty() ? std::string(block.Block) : scan.Label;
            report();
        }
    }
    return found;
}
