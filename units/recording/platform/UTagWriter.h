#pragma once

#include <string>

#include "recording/URecordingTags.h"

// Recording tags through TagLib: ID3v2.4 in MP3 and ADTS AAC, MP4 atoms in .m4a/.mp4, Vorbis
// comments in Ogg (Vorbis, Opus, FLAC) and ASF attributes in .wma. The file kind is told by its
// extension. The tags go into a copy beside the file, which then replaces it in one rename: a
// failure at any step (unknown kind, damaged file, full disk) leaves the recording untouched.
// Any thread; one file at a time per call.
class TTagWriter final : public ITagWriter {
public:
    bool Write(const std::string& path, const TRecordingTags& tags, std::string& error) override;
};

// Reads the tags Write stores; false with error set when the file has none or cannot be read.
[[nodiscard]] bool ReadRecordingTags(const std::string& path, TRecordingTags& tags,
                                     std::string& error);
