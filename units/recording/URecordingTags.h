#pragma once

#include <ctime>
#include <memory>
#include <string>
#include <string_view>

// Tags of a finished recording file: the song as the window shows it, the station and when the
// file was begun. The platform installs the writer; without one, files stay as recorded.

struct TRecordingTags {
    std::string Artist;
    std::string Title;
    std::string Station; // stored as the album
    std::string Date;    // local time, "YYYY-MM-DDTHH:MM:SS"
    bool operator==(const TRecordingTags&) const = default;
};

// The tags of a song recorded from station, begun at time (local).
[[nodiscard]] TRecordingTags MakeRecordingTags(std::string_view artist, std::string_view title,
                                               std::string_view station, const std::tm& time);
// The same at the present local time.
[[nodiscard]] TRecordingTags MakeRecordingTags(std::string_view artist, std::string_view title,
                                               std::string_view station);

// Writes the tags of a closed file in the tag format its kind carries. The audio must never be
// damaged: a writer that fails leaves the file as it was. Called on the tagging thread.
class ITagWriter {
public:
    virtual ~ITagWriter() = default;
    // false with error set when the file is not of a kind it tags, cannot be read or written.
    [[nodiscard]] virtual bool Write(const std::string& path, const TRecordingTags& tags,
                                     std::string& error) = 0;
};

// Installs the writer (nullptr: none; files are left untagged). Any thread.
void SetTagWriter(std::shared_ptr<ITagWriter> writer);

// A recording file is closed and will never be written again: its tags are written on the
// tagging thread, in the order reported. Returns at once; a failure only goes to the trace.
// Any thread, also while the caller holds its own locks (it takes only the queue's lock).
void RecordingFinished(const std::string& path, const TRecordingTags& tags);

// Waits until every file reported so far has been tagged (or failed): program end and tests.
void WaitForRecordingTags();
