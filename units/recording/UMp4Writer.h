#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <span>
#include <stdexcept>
#include <vector>

// Raised when the file cannot be created or written.
class EFileStreamError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// MPEG-4 Audio decoder configuration (AudioSpecificConfig with GASpecificConfig).
struct TAudioSpecificConfig {
    std::uint8_t object_type = 2;
    std::uint8_t frequency_index = 6;
    std::uint8_t channel_configuration = 2;
    std::uint8_t frame_length_flag = 1;
    std::uint8_t depends_on_core = 0;
    std::uint8_t extension_flag = 0;
    bool operator==(const TAudioSpecificConfig&) const = default;
};

// Writes DAB+ AAC access units (960-sample frames, no ADTS header) as the samples of one
// audio track of an MP4 file. The movie box is appended and the media-data size patched
// when the stream is closed (Close or destruction); a file never closed has no movie box.
//
// Threads: one writer thread calls Write and the setters; the owner closes after the writer
// has stopped. The 32-bit offsets limit a file to 4 GiB: a write that would go beyond is
// refused (Write returns 0) and the file stays valid.
class TMP4AudioStream {
public:
    // Creates or replaces the file and writes its 40-byte head; throws EFileStreamError.
    explicit TMP4AudioStream(const std::filesystem::path& fileName);
    ~TMP4AudioStream();
    TMP4AudioStream(const TMP4AudioStream&) = delete;
    TMP4AudioStream& operator=(const TMP4AudioStream&) = delete;

    // Appends one access unit as one sample; returns the bytes written. Throws
    // EFileStreamError when the file cannot be written.
    std::int32_t Write(std::span<const std::uint8_t> accessUnit);
    // Writes the movie box and patches the media-data size; later calls do nothing. A stream
    // closed without a single sample removes its file: an MP4 without samples is no recording.
    void Close();

    void SetChannels(std::uint32_t channels) { FChannels = channels; }
    void SetAvgBytesPerSec(std::int32_t value) { FAvgBytesPerSec = value; }
    void SetAudioSpecificConfig(const TAudioSpecificConfig& config) {
        FAudioSpecificConfig = config;
    }
    [[nodiscard]] std::uint32_t Channels() const { return FChannels; }
    [[nodiscard]] std::int32_t AvgBytesPerSec() const { return FAvgBytesPerSec; }
    [[nodiscard]] const TAudioSpecificConfig& AudioSpecificConfig() const {
        return FAudioSpecificConfig;
    }
    [[nodiscard]] std::uint64_t NumWritten() const { return FNumWritten; }
    [[nodiscard]] std::size_t SampleCount() const { return FSampleSizes.size(); }

    // The 2 or 4 decoder configuration bytes for the current settings (zero padded to 4) and
    // whether SBR or PS is signalled.
    [[nodiscard]] std::array<std::uint8_t, 4> DecoderConfigBytes(bool& extended) const;
    // The complete "moov" box for the samples written so far; creationTime in seconds since
    // 1 January 1904.
    [[nodiscard]] std::vector<std::uint8_t> BuildMovieBox(std::uint32_t creationTime) const;

private:
    std::filesystem::path FFileName;
    std::ofstream FFile;
    std::uint32_t FChannels = 2;
    std::int32_t FAvgBytesPerSec = 9000;
    TAudioSpecificConfig FAudioSpecificConfig;
    std::uint64_t FNumWritten = 0;
    std::vector<std::uint32_t> FSampleSizes;
    std::vector<std::uint32_t> FChunkOffsets;
    bool FClosed = false;
};
