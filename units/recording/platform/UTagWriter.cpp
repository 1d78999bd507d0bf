#include "recording/platform/UTagWriter.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>
#include <taglib/asffile.h>
#include <taglib/fileref.h>
#include <taglib/flacfile.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/oggflacfile.h>
#include <taglib/opusfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/vorbisfile.h>

#include "core/UStrings.h"

namespace {

namespace fs = std::filesystem;

enum class TKind : std::uint8_t { None, Mpeg, Adts, Mp4, Ogg, Asf };

TKind KindOf(const std::string& path) {
    const std::string ext = LowerText(fs::path(path).extension().string());
    if (ext == ".mp3" || ext == ".mp2") {
        return TKind::Mpeg;
    }
    if (ext == ".aac") {
        return TKind::Adts;
    }
    if (ext == ".m4a" || ext == ".mp4") {
        return TKind::Mp4;
    }
    if (ext == ".ogg" || ext == ".oga" || ext == ".opus") {
        return TKind::Ogg;
    }
    if (ext == ".wma") {
        return TKind::Asf;
    }
    return TKind::None;
}

// The Ogg codec is not in the name: the first kind TagLib accepts.
std::unique_ptr<TagLib::File> OpenOgg(const char* name) {
    std::unique_ptr<TagLib::File> file = std::make_unique<TagLib::Ogg::Vorbis::File>(name);
    if (!file->isValid()) {
        file = std::make_unique<TagLib::Ogg::Opus::File>(name);
    }
    if (!file->isValid()) {
        file = std::make_unique<TagLib::Ogg::FLAC::File>(name);
    }
    return file;
}

// TagLib takes a file of noise for an MPEG file without frames: a file to tag must have audio
// TagLib can measure.
bool HasAudio(TagLib::File& file) {
    const TagLib::AudioProperties* audio = file.audioProperties();
    return file.isValid() && audio != nullptr && audio->sampleRate() > 0;
}

std::unique_ptr<TagLib::File> Open(const std::string& path, TKind kind) {
    const char* name = path.c_str();
    switch (kind) {
    case TKind::Mpeg:
    case TKind::Adts:
        return std::make_unique<TagLib::MPEG::File>(name);
    case TKind::Mp4:
        return std::make_unique<TagLib::MP4::File>(name);
    case TKind::Ogg:
        return OpenOgg(name);
    case TKind::Asf:
        return std::make_unique<TagLib::ASF::File>(name);
    case TKind::None:
        break;
    }
    return nullptr;
}

TagLib::String Text(const std::string& text) {
    return {text, TagLib::String::UTF8};
}

void Put(TagLib::PropertyMap& map, const char* key, const std::string& value) {
    if (value.empty()) {
        map.erase(key);
    } else {
        map.replace(key, TagLib::StringList(Text(value)));
    }
}

TagLib::PropertyMap TagMap(TagLib::PropertyMap map, const TRecordingTags& tags) {
    Put(map, "ARTIST", tags.Artist);
    Put(map, "TITLE", tags.Title);
    Put(map, "ALBUM", tags.Station);
    Put(map, "DATE", tags.Date);
    return map;
}

// ADTS AAC has no tag format of its own; players and FFmpeg read an ID3v2 tag before the first
// frame, which TagLib makes but does not place in such a file itself.
bool WriteAdtsCopy(const fs::path& original, const fs::path& copy, const TRecordingTags& tags,
                   std::string& error) {
    std::ifstream in(original, std::ios::binary);
    char head[3] = {};
    if (!in.read(head, 3) || std::string_view(head, 3) == "ID3" ||
        static_cast<unsigned char>(head[0]) != 0xFF ||
        (static_cast<unsigned char>(head[1]) & 0xF6) != 0xF0) {
        error = "not an ADTS stream, or tagged already";
        return false;
    }
    in.seekg(0);
    TagLib::ID3v2::Tag tag;
    tag.setProperties(TagMap({}, tags));
    const TagLib::ByteVector bytes = tag.render(TagLib::ID3v2::v4);
    std::ofstream out(copy, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out << in.rdbuf();
    out.close();
    if (!out || in.bad()) {
        error = "cannot write the tagged copy";
        return false;
    }
    return true;
}

std::string Get(const TagLib::PropertyMap& map, const char* key) {
    const auto it = map.find(key);
    if (it == map.end() || it->second.isEmpty()) {
        return {};
    }
    return it->second.front().to8Bit(true);
}

} // namespace

bool TTagWriter::Write(const std::string& path, const TRecordingTags& tags, std::string& error) {
    const TKind kind = KindOf(path);
    if (kind == TKind::None) {
        error = "no tags for this kind of file";
        return false;
    }
    std::error_code code;
    if (!fs::is_regular_file(path, code)) {
        error = "no such file";
        return false;
    }
    const fs::path original(path);
    // A hidden name in the same folder, so the rename stays on one file system.
    const fs::path copy = original.parent_path() / ("." + original.filename().string() + ".tags");
    fs::remove(copy, code);
    bool saved = false;
    if (kind == TKind::Adts) {
        saved = WriteAdtsCopy(original, copy, tags, error);
    } else if (!fs::copy_file(original, copy, code)) {
        error = "cannot copy: " + code.message();
    } else {
        const std::unique_ptr<TagLib::File> file = Open(copy.string(), kind);
        if (!file || !HasAudio(*file) || file->readOnly()) {
            error = "not a file of its kind, or damaged";
        } else {
            file->setProperties(TagMap(file->properties(), tags));
            if (auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file.get())) {
                saved = mpeg->save(TagLib::MPEG::File::ID3v2, TagLib::File::StripOthers,
                                   TagLib::ID3v2::v4);
            } else {
                saved = file->save();
            }
            if (!saved) {
                error = "the tags could not be saved";
            }
        }
    }
    if (saved) {
        fs::rename(copy, original, code);
        if (code) {
            error = "cannot replace the file: " + code.message();
            saved = false;
        }
    }
    if (!saved) {
        fs::remove(copy, code);
    }
    return saved;
}

bool ReadRecordingTags(const std::string& path, TRecordingTags& tags, std::string& error) {
    const TKind kind = KindOf(path);
    const std::unique_ptr<TagLib::File> file = Open(path, kind);
    // TagLib finds no MPEG frames in ADTS AAC, but reads the ID3v2 tag before them.
    auto* mpeg = dynamic_cast<TagLib::MPEG::File*>(file.get());
    const bool adtsTagged = kind == TKind::Adts && mpeg != nullptr && mpeg->hasID3v2Tag();
    if (!adtsTagged && (!file || !file->isValid())) {
        error = "not a file of a known kind, or damaged";
        return false;
    }
    const TagLib::PropertyMap map =
        adtsTagged ? mpeg->ID3v2Tag()->properties() : file->properties();
    tags.Artist = Get(map, "ARTIST");
    tags.Title = Get(map, "TITLE");
    tags.Station = Get(map, "ALBUM");
    tags.Date = Get(map, "DATE");
    // TagLib shows an ID3v2 time stamp with a blank where the tag holds 'T'.
    if (tags.Date.size() > 10 && tags.Date[10] == ' ') {
        tags.Date[10] = 'T';
    }
    if (tags == TRecordingTags{}) {
        error = "no tags";
        return false;
    }
    return true;
}
