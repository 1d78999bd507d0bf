/*
 * Builds the details panel's content for what plays. ReadStreamDetails fills a TStreamDetails from
 * the engine's channel information and the icy-name, icy-genre and icy-url header lines.
 * DabServiceDetails works out a DAB service's protection and bit rate from its sub-channel record
 * through the UEP and EEP tables. DetailRows turns the details into labelled rows and drops
 * unknown values, and DetailsText joins those rows into lines.
 */
#include "player/UStationDetails.h"

#include <array>
#include <cstdio>

#include "core/UStrings.h"
#include "core/UText.h"
#include "dab/UBandPlan.h"

namespace {

// Longest header value kept, in bytes; HeaderValue shortens a longer value to a character boundary
// at or below this length.
constexpr std::size_t kMaxHeaderValue = 1024;

// Level (1 strongest .. 5) and bit rate in kbit/s of the 64 rows of the UEP table, by index.
constexpr std::array<std::pair<std::uint8_t, std::uint16_t>, 64> kUepRows = {{
    {5, 32},  {4, 32},  {3, 32},  {2, 32},  {1, 32},  {5, 48},  {4, 48},  {3, 48},
    {2, 48},  {1, 48},  {5, 56},  {4, 56},  {3, 56},  {2, 56},  {5, 64},  {4, 64},
    {3, 64},  {2, 64},  {1, 64},  {5, 80},  {4, 80},  {3, 80},  {2, 80},  {1, 80},
    {5, 96},  {4, 96},  {3, 96},  {2, 96},  {1, 96},  {5, 112}, {4, 112}, {3, 112},
    {2, 112}, {5, 128}, {4, 128}, {3, 128}, {2, 128}, {1, 128}, {5, 160}, {4, 160},
    {3, 160}, {2, 160}, {1, 160}, {5, 192}, {4, 192}, {3, 192}, {2, 192}, {1, 192},
    {5, 224}, {4, 224}, {3, 224}, {2, 224}, {1, 224}, {5, 256}, {4, 256}, {3, 256},
    {2, 256}, {1, 256}, {5, 320}, {4, 320}, {2, 320}, {5, 384}, {3, 384}, {1, 384},
}};

// EEP: capacity units per n and kbit/s per n, options A then B, levels 1..4.
constexpr std::array<std::pair<std::uint16_t, std::uint16_t>, 8> kEepRows = {{
    {12, 8},
    {8, 8},
    {6, 8},
    {4, 8},
    {27, 32},
    {21, 32},
    {18, 32},
    {15, 32},
}};

// The value of an "icy-…:" header line, as text; the first line of that name wins.
std::string HeaderValue(std::string_view headers, std::string_view name) {
    // Walks the headers one '\n'-separated line at a time. The name before the first colon is
    // trimmed and compared without case, so lines with no colon or with another name are skipped.
    for (std::string_view rest = headers; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos ||
            !EqualsNoCase(TrimBlanks(line.substr(0, colon)), name)) {
            continue;
        }
        std::string value = DecodeTitleText(TrimBlanks(line.substr(colon + 1)));
        if (value.size() > kMaxHeaderValue) {
            // value[cut] is the first byte dropped. Stepping back while it is a continuation byte
            // leaves cut at the start of a character, so the kept bytes end on a whole character.
            std::size_t cut = kMaxHeaderValue;
            // Cut before a UTF-8 continuation byte, never inside a character.
            while (cut > 0 && (static_cast<unsigned char>(value[cut]) & 0xC0) == 0x80) {
                --cut;
            }
            value.resize(cut);
        }
        return value;
    }
    return {};
}

std::string Kbits(std::uint32_t bitsPerSecond) {
    // Rounds to the nearest kbit/s: 127500 gives (127500 + 500) / 1000 = 128, and 127499 gives
    // 127.
    return std::to_string((bitsPerSecond + 500) / 1000) + " kbit/s";
}

std::string ChannelsText(std::uint32_t channels) {
    switch (channels) {
    case 1:
        return "Mono";
    case 2:
        return "Stereo";
    default:
        return std::to_string(channels);
    }
}

} // namespace

std::string CodecName(std::uint32_t ctype) {
    switch (ctype) {
    case kCTypeOgg:
        return "Ogg Vorbis";
    case kCTypeMp1:
        return "MPEG Layer I";
    case kCTypeMp2:
        return "MPEG Layer II";
    case kCTypeMp3:
        return "MP3";
    case kCTypeAiff:
        return "AIFF";
    case kCTypeWav:
    case kCTypeWavPcm:
    case kCTypeWavFloat:
        return "WAV";
    case kCTypeWma:
    case kCTypeWmaMp3:
        return "WMA";
    case kCTypeFlac:
    case kCTypeFlacOgg:
        return "FLAC";
    case kCTypeAac:
        return "AAC";
    case kCTypeMp4:
        return "AAC (MP4)";
    case kCTypeOpus:
        return "Opus";
    // A zero type code gives an empty codec, which DetailRows then leaves out; any unknown nonzero
    // code reads "Other".
    case 0:
        return {};
    default:
        return "Other";
    }
}

TStreamDetails ReadStreamDetails(IAudioEngine& engine, TEngineHandle channel) {
    TStreamDetails details;
    const auto info = engine.ChannelGetInfo(channel);
    // A channel the engine does not know yields default details: empty texts and zero numbers, all
    // of which DetailRows skips.
    if (!info) {
        return details;
    }
    details.Codec = CodecName(info->CType);
    details.BitRate = info->BitRate;
    details.SampleRate = info->Freq;
    details.Channels = info->Chans;
    // Prefers the address the stream reports and falls back to the file name the channel was
    // opened with.
    details.StreamUrl = info->StreamUrl.empty() ? info->FileName : info->StreamUrl;
    if (const auto headers = engine.ChannelGetTags(channel, kTagsIcy)) {
        details.ServerName = HeaderValue(*headers, "icy-name");
        details.Genre = HeaderValue(*headers, "icy-genre");
        details.Homepage = HeaderValue(*headers, "icy-url");
    }
    return details;
}

TDabServiceDetails DabServiceDetails(const TDabChannel& service, std::string_view ensemble,
                                     std::optional<float> snrDb) {
    TDabServiceDetails details;
    details.Ensemble = std::string(ensemble);
    details.Block = FrequencyBlock(service.frequency);
    details.SId = service.sid;
    details.DabPlus = service.IsDabPlus();
    details.SnrDb = snrDb;
    // uep_eep 0 selects the UEP table, indexed directly by protect; an index past its 64 rows
    // leaves Protection empty and BitRate 0.
    if (service.uep_eep == 0) {
        if (service.protect < kUepRows.size()) {
            const auto [level, rate] = kUepRows[service.protect];
            details.Protection = "UEP " + std::to_string(level);
            details.BitRate = rate;
        }
    } else if (service.option <= 1 && service.protect <= 3) {
        const auto [unit, rate] = kEepRows[service.option * 4U + service.protect];
        details.Protection =
            "EEP " + std::to_string(service.protect + 1) + (service.option == 0 ? "-A" : "-B");
        // The size in capacity units divided by the row's units per step, times its kbit/s: 72
        // units at 6 give 72 / 6 * 8 = 96 kbit/s. A zero size, or one that does not divide evenly,
        // leaves 0.
        if (service.subchsz != 0 && service.subchsz % unit == 0) {
            details.BitRate = static_cast<std::uint32_t>(service.subchsz / unit * rate);
        }
    }
    return details;
}

TDetailRows DetailRows(const TStreamDetails& details) {
    TDetailRows rows;
    const auto add = [&rows](std::string label, std::string value) {
        if (!value.empty()) {
            rows.emplace_back(std::move(label), std::move(value));
        }
    };
    add("Station (server)", details.ServerName);
    add("Genre", details.Genre);
    add("Homepage", details.Homepage);
    add("Codec", details.Codec);
    // A known DAB sub-channel bit rate wins over the engine's figure, which is rounded from
    // bits/s.
    if (details.Dab && details.Dab->BitRate != 0) {
        add("Bit rate", std::to_string(details.Dab->BitRate) + " kbit/s");
    } else if (details.BitRate != 0) {
        add("Bit rate", Kbits(details.BitRate));
    }
    if (details.SampleRate != 0) {
        add("Sample rate", std::to_string(details.SampleRate) + " Hz");
    }
    if (details.Channels != 0) {
        add("Channels", ChannelsText(details.Channels));
    }
    if (const auto& dab = details.Dab) {
        add("System", dab->DabPlus ? "DAB+" : "DAB");
        add("Ensemble", dab->Ensemble);
        add("Block", dab->Block);
        char sid[16];
        // At least four upper-case hex digits, zero-padded: 0x1A2 prints "01A2".
        std::snprintf(sid, sizeof(sid), "%04X", dab->SId);
        add("SId", sid);
        add("Protection", dab->Protection);
        if (dab->SnrDb) {
            char snr[32];
            std::snprintf(snr, sizeof(snr), "%.1f dB", static_cast<double>(*dab->SnrDb));
            add("SNR", snr);
        }
    }
    add("Address", details.StreamUrl);
    return rows;
}

std::string DetailsText(const TStreamDetails& details) {
    std::string text;
    for (const auto& [label, value] : DetailRows(details)) {
        text += label + ": " + value + "\n";
    }
    // Drops the newline after the last row; no rows give an empty text.
    if (!text.empty()) {
        text.pop_back();
    }
    return text;
}
