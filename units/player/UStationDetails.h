#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "dab/UFicParser.h"
#include "engine/UAudioEngine.h"

// What a DAB service is, from its FIG 0/1 and 0/2 record and the receiver.
struct TDabServiceDetails {
    std::string Ensemble; // the ensemble's label; empty when not known
    std::string Block;    // "5C"; empty for a frequency outside the band plans
    std::uint32_t SId = 0;
    std::uint32_t BitRate = 0; // kbit/s of the sub-channel; 0 when its coding is unknown
    std::string Protection;    // "EEP 3-A", "UEP 2"; empty when unknown
    bool DabPlus = false;
    // Signal-to-noise ratio of a receiver that demodulates the signal itself; none otherwise.
    std::optional<float> SnrDb;
    bool operator==(const TDabServiceDetails&) const = default;
};

// What plays, as the details panel shows it: the decoder's format, what the server says about
// its station (icy-* headers) and where the audio comes from after playlists and redirects;
// for a DAB service its ensemble and sub-channel. Empty texts and zero numbers are unknown.
struct TStreamDetails {
    std::string Codec;            // "MP3", "AAC", "Ogg Vorbis" ...
    std::uint32_t BitRate = 0;    // bits/s
    std::uint32_t SampleRate = 0; // Hz
    std::uint32_t Channels = 0;
    std::string ServerName; // icy-name
    std::string Genre;      // icy-genre
    std::string Homepage;   // icy-url
    std::string StreamUrl;
    std::optional<TDabServiceDetails> Dab;
    bool operator==(const TStreamDetails&) const = default;
};

// The codec a channel type code stands for ("MP3"); empty for none.
[[nodiscard]] std::string CodecName(std::uint32_t ctype);

// The stream part of the details of an open channel: the engine's channel information and
// the icy-* lines of its headers (UTF-8, Windows-1251 or -1252 as titles are; each value cut
// at 1024 bytes). Nothing for a channel the engine does not know. Any thread.
[[nodiscard]] TStreamDetails ReadStreamDetails(IAudioEngine& engine, TEngineHandle channel);

// The DAB part for service (its record), the label of its ensemble and the receiver's SNR.
[[nodiscard]] TDabServiceDetails DabServiceDetails(const TDabChannel& service,
                                                   std::string_view ensemble,
                                                   std::optional<float> snrDb);

// The rows a panel shows, each a label and its value, in a fixed order; unknown values are
// left out. "Address" (the stream address) comes last when known.
using TDetailRows = std::vector<std::pair<std::string, std::string>>;
[[nodiscard]] TDetailRows DetailRows(const TStreamDetails& details);
// The rows as one text, "Label: value" a line: for a screen reader and the clipboard.
[[nodiscard]] std::string DetailsText(const TStreamDetails& details);
