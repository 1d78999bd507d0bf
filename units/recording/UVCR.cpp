/*
 * Records internet radio streams to files, one TRecording per station, all owned by TVCR, which
 * loads the station list from settings, saves it back and runs a supervisor thread. Each stream
 * source calls OnData on its own thread. The bytes pass a rate bound, are held after a reconnect
 * until the repeat of old audio is found and dropped, and then go to ReceiveLocked, which tracks
 * frames and titles. A new title must stand for MinTitleSeconds before the song switches at a
 * frame start. Committed bytes feed the current file, an optional post-roll file and the pre-roll
 * buffer. FLock guards recording and file state and FSourceLock guards the stream, while the
 * supervisor starts and reconnects sources with backoff and retries failed writes.
 */
#include "recording/UVCR.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <system_error>
#include <utility>

#include "core/USettings.h"
#include "core/UTrace.h"
#include "directory/UStationText.h"
#include "recording/URecordingNames.h"
#include "streams/UStreamSource.h"

namespace {

// Audio kept to recognise what a new connection sends again (servers send a burst of recent
// audio, 64 KiB by default, to a new listener).
constexpr std::size_t kOverlapWindow = 128 * 1024;
// Shortest repeat taken as the same audio: several frames, never a chance match.
constexpr std::size_t kMinOverlap = 1024;
// Bit rate assumed for pre- and post-roll while the source has not reported one.
constexpr std::uint32_t kFallbackBytesPerSec = 16000;
// Longest wait between supervisor passes; Add wakes the loop sooner.
constexpr auto kSuperviseStep = std::chrono::milliseconds(200);
// Rate taken for the write bound while a source reports none (320 kbit/s).
constexpr std::uint32_t kUnknownRateBytesPerSec = 40000;
// A split waits at most this much audio beyond the title's standing time for the next frame.
constexpr std::uint64_t kMaxFrameWait = 64 * 1024;
// Free space a folder needs before a recording that failed there tries again.
constexpr std::uintmax_t kMinFreeBytes = 1024 * 1024;
// Audio written after a failure before the same cause is reported again.
constexpr std::uint64_t kResumedBytes = 1024 * 1024;

// Any audio type other than AAC and WMV gets the .mp3 extension.
std::string_view Ext(TAudioType type) {
    switch (type) {
    case TAudioType::atAAC:
        return ".aac";
    case TAudioType::atWMV:
        return ".wma";
    default:
        return ".mp3";
    }
}

// Keeps the last limit bytes of buffer after appending bytes.
void AppendCapped(std::string& buffer, std::string_view bytes, std::size_t limit) {
    // A limit of 0, such as a pre-roll of 0 seconds, keeps the buffer empty.
    if (limit == 0) {
        buffer.clear();
        return;
    }
    buffer.append(bytes);
    // Trim in larger steps so the copy stays rare.
    if (buffer.size() > limit + limit / 2) {
        // For example, with a limit of 1000 the buffer grows to 1501 bytes and is then cut back to
        // 1000, so it can hold up to one and a half times the limit; readers therefore take only
        // LastBytes.
        buffer.erase(0, buffer.size() - limit);
    }
}

// Returns a view of the last limit bytes, or of the whole buffer when it is shorter; the view is
// only valid until the buffer changes.
std::string_view LastBytes(const std::string& buffer, std::size_t limit) {
    return std::string_view(buffer).substr(buffer.size() > limit ? buffer.size() - limit : 0);
}

} // namespace

// ---- TRecording ------------------------------------------------------------------------

TRecording::TRecording(TVCR& parent, std::string name, std::string description, std::string url)
    : FParent(parent), FName(std::move(name)), FDescription(std::move(description)),
      FURL(std::move(url)) {}

// The stream is taken out under FSourceLock and destroyed with neither lock held, because its
// callback, OnData, takes FLock.
TRecording::~TRecording() {
    std::unique_ptr<TBaseStream> stream;
    {
        std::lock_guard guard(FSourceLock);
        stream = std::move(FStream);
    }
    stream.reset(); // its thread has ended: no more callbacks
    std::lock_guard guard(FLock);
    // Audio still held for the overlap check is settled first, so that it reaches the files before
    // they close.
    ResolveOverlapLocked(true);
    // Audio still waiting belongs to the song playing: a title that had not stood yet, or
    // (no title ever came) the station itself.
    DropNextTitleLocked();
    // Lead audio exists but no title ever came, so it is saved under the station name and
    // description.
    if (!FHaveSong && !FLead.empty()) {
        StartSongLocked(FName, FDescription, "");
    }
    CloseFileLocked();
}

// The old stream is destroyed before anything else, so none of its callbacks can run once the new
// stream exists. Audio still held from a previous reconnect is settled, and the overlap check is
// armed only when there is an old tail to compare with.
void TRecording::Reconnect() {
    std::unique_ptr<TBaseStream> old;
    {
        std::lock_guard guard(FSourceLock);
        old = std::move(FStream);
    }
    old.reset();
    {
        std::lock_guard guard(FLock);
        ResolveOverlapLocked(true);
        // What the new connection repeats of the old one's audio is dropped.
        FAwaitOverlap = !FTail.empty();
    }
    // The callback is built before the stream exists, so the stream reaches it through a shared
    // atomic pointer. The pointer starts null and is filled once CreateStreamSource returns;
    // OnData spins until then.
    auto holder = std::make_shared<std::atomic<TBaseStream*>>(nullptr);
    auto stream =
        CreateStreamSource(FURL, [this, holder](const std::uint8_t* buffer, std::int32_t size) {
            OnData(holder, buffer, size);
        });
    holder->store(stream.get());
    std::lock_guard guard(FSourceLock);
    FStream = std::move(stream);
    // FSourceStart starts the StartLimit clock, and FEverStarted moves Supervise from first-start
    // handling to loss detection.
    FSourceStart = std::chrono::steady_clock::now();
    FEverStarted = true;
}

// Once FStopped is set, Supervise returns at once, so the source is never started again. The
// stream is destroyed outside the lock.
void TRecording::StopSource() {
    std::unique_ptr<TBaseStream> stream;
    {
        std::lock_guard guard(FSourceLock);
        FStopped = true;
        stream = std::move(FStream);
    }
    stream.reset();
}

// Only asks the stream to end; it stays owned until it is destroyed later. ~TVCR calls this on
// every recording first, so all sources wind down in parallel.
void TRecording::RequestStop() {
    std::lock_guard guard(FSourceLock);
    FStopped = true;
    if (FStream) {
        FStream->RequestStop();
    }
}

bool TRecording::Connected() const {
    std::lock_guard guard(FSourceLock);
    return FStream && FStream->Connected();
}

// A stream that has neither connected nor ended counts against MaxStarting in SuperviseStep.
bool TRecording::Starting() const {
    std::lock_guard guard(FSourceLock);
    return FStream && !FStream->Connected() && !FStream->Ended();
}

// slots is shared by the whole supervisor pass, and each start or reconnect uses one. Backoff
// doubles for each loss up to MaxDelay: with FirstDelay 1 s and MaxDelay 30 s the waits are 1, 2,
// 4, 8, 16, 30, 30 seconds.
void TRecording::Supervise(std::chrono::steady_clock::time_point now,
                           const TReconnectPolicy& policy, std::uint32_t& slots) {
    bool replace = false;
    {
        std::lock_guard guard(FSourceLock);
        if (FStopped) {
            return;
        }
        // A first start needs only a free slot; it has no backoff.
        if (!FEverStarted) {
            if (slots == 0) {
                return;
            }
            --slots;
        } else {
            const bool connected = FStream && FStream->Connected();
            // A source is lost when there is no stream, the stream has ended, a connected stream
            // has stalled, or an unconnected one has passed StartLimit.
            const bool lost = !FStream || FStream->Ended() ||
                              (connected && now - FStream->LastData() > policy.Stall) ||
                              (!connected && now - FSourceStart > policy.StartLimit);
            if (!lost) {
                // Only data younger than one second resets the backoff and reports the station
                // reachable again; a connection that has merely not stalled yet changes neither.
                if (connected && now - FStream->LastData() < std::chrono::seconds(1)) {
                    FBackoff = std::chrono::milliseconds(0);
                    if (FUnreachable) {
                        FUnreachable = false;
                        FParent.Event({TRecorderEventKind::reReachable, FName, FURL, {}});
                    }
                }
                FNextAttempt = {};
                return;
            }
            // On the first pass after a loss the attempt is only scheduled. The station is
            // reported unreachable only when the stream was not connected, which is not the case
            // for a stall.
            if (FNextAttempt == std::chrono::steady_clock::time_point{}) {
                if (!connected && !FUnreachable) {
                    FUnreachable = true;
                    FParent.Event({TRecorderEventKind::reUnreachable, FName, FURL, {}});
                }
                FBackoff = FBackoff.count() == 0 ? policy.FirstDelay
                                                 : std::min(FBackoff * 2, policy.MaxDelay);
                FNextAttempt = now + FBackoff;
                return;
            }
            // When the attempt is due but no slot is free, FNextAttempt is kept and a later pass
            // tries again.
            if (now < FNextAttempt || slots == 0) {
                return;
            }
            --slots;
            FNextAttempt = {};
            replace = true;
        }
    }
    // FReconnects counts replacements only, never the first start.
    if (replace) {
        ++FReconnects;
    }
    Reconnect();
}

// After a create or write failure (FError is set), tries again at most once per WriteRetry. It
// appends to FResumePath when a failed file is remembered; otherwise it creates a new file named
// for the current song.
void TRecording::RetryWriting(std::chrono::steady_clock::time_point now,
                              const TReconnectPolicy& policy) {
    std::lock_guard guard(FLock);
    if (FError.empty() || !FActive || !FHaveSong || now < FNextRetry) {
        return;
    }
    FNextRetry = now + policy.WriteRetry;
    const std::string path =
        !FResumePath.empty()
            ? FResumePath
            : FParent.CalculateFilename(FName, FSongArtist, FSongTitle, Ext(FAudioType));
    // A full disk takes a new file but not its first buffer: wait for room first.
    std::error_code error;
    // When the space query fails or less than 1 MiB is free, this round is skipped without a new
    // report; FNextRetry is already moved on.
    const auto space = std::filesystem::space(std::filesystem::path(path).parent_path(), error);
    if (error || space.available < kMinFreeBytes) {
        return;
    }
    auto file = std::make_unique<TRecordFile>();
    if (!FResumePath.empty()) {
        if (!file->Append(path)) {
            ReportLocked("cannot write " + path + " (" + file->Error() + ")", file->Error());
            return;
        }
    } else {
        switch (file->Open(path)) {
        case TRecordFile::TOpen::Exists:
            FError.clear(); // never overwritten: the rest of this song is not recorded
            return;
        case TRecordFile::TOpen::Failed:
            ReportLocked("cannot create " + path + " (" + file->Error() + ")", file->Error());
            return;
        case TRecordFile::TOpen::Created:
            FParent.Event({TRecorderEventKind::reFileOpened, FName, FURL, path});
            break;
        }
    }
    Trace("Recorder: " + FName + " writes " + path + " again");
    if (FResumePath.empty()) {
        // An appended file keeps the tags from when it was first opened; only a new file takes the
        // current song's tags.
        FFileTags = FileTagsLocked();
    }
    FError.clear();
    FResumePath = path;
    // FSegmentStart marks where this opening's writes begin, so CutToFrameLocked never cuts into
    // what the file already held. FSkipToFrame makes CommitLocked drop bytes up to the next frame
    // start.
    FSegmentStart = file->Size();
    FFile = std::move(file);
    FSkipToFrame = true;
}

bool TRecording::Add(std::string_view artist, std::string_view title, std::string_view url) {
    std::lock_guard guard(FLock);
    return AddLocked(artist, title, url);
}

// An entry equal in artist and title to the last one is skipped and false is returned; A, A gives
// one entry, but A, B, A gives three.
bool TRecording::AddLocked(std::string_view artist, std::string_view title, std::string_view url) {
    if (!FHistory.empty() && FHistory.back().Artist == artist && FHistory.back().Title == title) {
        return false;
    }
    FHistory.push_back({std::string(artist), std::string(title), std::string(url)});
    return true;
}

void TRecording::Clear() {
    std::lock_guard guard(FLock);
    FHistory.clear();
}

// Turning recording off closes both files and forgets the resume path, so turning it on again
// starts a new file. The stream and the history carry on.
void TRecording::SetActive(bool active) {
    std::lock_guard guard(FLock);
    FActive = active;
    if (!active) {
        CloseFileLocked();
        FResumePath.clear();
    }
}

std::size_t TRecording::Count() const {
    std::lock_guard guard(FLock);
    return FHistory.size();
}

// Returns a copy, so the entry stays valid after the lock is released.
std::optional<TRecordedSong> TRecording::Item(std::size_t index) const {
    std::lock_guard guard(FLock);
    if (index >= FHistory.size()) {
        return std::nullopt;
    }
    return FHistory[index];
}

std::optional<TRecordedSong> TRecording::Last() const {
    std::lock_guard guard(FLock);
    if (FHistory.empty()) {
        return std::nullopt;
    }
    return FHistory.back();
}

std::string TRecording::FileName() const {
    std::lock_guard guard(FLock);
    return FFile ? FFile->Path() : std::string();
}

std::uint64_t TRecording::FileSize() const {
    std::lock_guard guard(FLock);
    return FFile ? FFile->Size() : 0;
}

std::string TRecording::Error() const {
    std::lock_guard guard(FLock);
    return FError;
}

// Until the source reports a rate, 16000 bytes per second is used; a 5-second pre-roll then keeps
// 80000 bytes.
std::uint64_t TRecording::BytesPerSecLocked() const {
    return FBytesPerSec != 0 ? FBytesPerSec : kFallbackBytesPerSec;
}

void TRecording::OnData(const std::shared_ptr<std::atomic<TBaseStream*>>& holder,
                        const std::uint8_t* buffer, std::int32_t size) {
    if (buffer == nullptr || size <= 0) {
        return;
    }
    // The source calls back from its own thread, which may start before Reconnect stored it.
    TBaseStream* source = nullptr;
    // Waits only for the short gap between CreateStreamSource returning and holder->store in
    // Reconnect.
    while ((source = holder->load()) == nullptr) {
        std::this_thread::yield();
    }
    // FRecorded counts every byte that arrived, including bytes the rate bound drops below.
    FRecorded += static_cast<std::uint64_t>(size);
    // The source's lock is held here and is re-entrant: these calls are safe.
    std::string title = source->GetStreamTitle();
    std::string url = source->GetStreamURL();
    const bool titleKnown = source->TitleKnown();
    const TAudioType type = source->GetAudioType();
    const std::uint32_t bytesPerSec = source->GetBytesPerSec();
    const std::string_view bytes(reinterpret_cast<const char*>(buffer),
                                 static_cast<std::size_t>(size));

    std::lock_guard guard(FLock);
    // Type and rate are taken from the source on every chunk; a rate of 0 keeps the last one
    // known.
    FAudioType = type;
    if (bytesPerSec != 0) {
        FBytesPerSec = bytesPerSec;
    }
    // The bound follows the highest rate any frame announced, so a variable bit rate that
    // started low is not cut.
    if (!WithinRateLocked(bytes.size(), std::max(bytesPerSec, FFrames.MaxBytesPerSec()))) {
        // A dropped chunk never reaches the frame tracker, the tail or any file.
        return;
    }
    // While the overlap check is armed, each chunk is queued with its own title state. They are
    // settled once as many bytes have arrived as the tail holds.
    if (FAwaitOverlap) {
        FPending.push_back({std::string(bytes), std::move(title), std::move(url), titleKnown});
        FPendingBytes += bytes.size();
        ResolveOverlapLocked(false);
        return;
    }
    ReceiveLocked(bytes, title, url, titleKnown);
}

// Token bucket: the first call fills it to BurstBytes, and later calls add the elapsed seconds
// times the rate times RateFactor, capped at the burst. For example, at 16000 B/s with factor 1.5,
// 0.5 s adds 12000 bytes. A chunk passes whole or not at all.
bool TRecording::WithinRateLocked(std::size_t size, std::uint32_t bytesPerSec) {
    const TRecorderLimits& limits = FParent.Limits();
    const auto now = std::chrono::steady_clock::now();
    const double burst = static_cast<double>(limits.BurstBytes);
    if (FAllowance < 0) {
        FAllowance = burst;
    } else {
        const double seconds = std::chrono::duration<double>(now - FAllowanceTime).count();
        const double rate =
            static_cast<double>(bytesPerSec != 0 ? bytesPerSec : kUnknownRateBytesPerSec) *
            limits.RateFactor;
        FAllowance = std::min(burst, FAllowance + seconds * rate);
    }
    FAllowanceTime = now;
    if (FAllowance >= static_cast<double>(size)) {
        FAllowance -= static_cast<double>(size);
        return true;
    }
    FDropped += size;
    // The message is sent only on the first drop; FRateReported is set here and not cleared in
    // this file.
    if (!FRateReported) {
        FRateReported = true;
        FParent.Message("Recording of " + FName +
                        ": the server sends faster than its bit rate; the excess is dropped");
    }
    return false;
}

// Unless final, waits until the queued bytes are at least as long as the tail. It then looks for
// the longest end of the last 128 KiB of old audio that the new audio begins with. Scanning p
// upward finds the longest overlap first.
void TRecording::ResolveOverlapLocked(bool final) {
    if (!FAwaitOverlap || (!final && FPendingBytes < FTail.size())) {
        return;
    }
    FAwaitOverlap = false;
    std::string fresh;
    fresh.reserve(FPendingBytes);
    for (const TPendingChunk& chunk : FPending) {
        fresh += chunk.Bytes;
    }
    // The longest end of the old audio that the new connection starts with.
    std::size_t skip = 0;
    const std::string_view tail = LastBytes(FTail, kOverlapWindow);
    // The bound p + kMinOverlap <= tail.size() keeps every candidate overlap at 1024 bytes or
    // more. For example, if a 131072-byte tail ends with the new audio's first 65536 bytes, the
    // match is at p = 65536 and skip = 65536.
    for (std::size_t p = 0; !fresh.empty() && p + kMinOverlap <= tail.size(); ++p) {
        if (tail[p] != fresh[0]) {
            continue;
        }
        const std::size_t overlap = tail.size() - p;
        if (overlap <= fresh.size()) {
            if (std::memcmp(tail.data() + p, fresh.data(), overlap) == 0) {
                skip = overlap;
                break;
            }
        } else if (final && fresh.size() >= kMinOverlap &&
                   std::memcmp(tail.data() + p, fresh.data(), fresh.size()) == 0) {
            skip = fresh.size(); // all of it was written already
            break;
        }
    }
    // The skip is taken from the chunks in order. With skip 5000 and two 4096-byte chunks, the
    // first is dropped, the second loses 904 bytes, and 3192 bytes are received with that chunk's
    // title.
    std::vector<TPendingChunk> pending = std::move(FPending);
    FPending.clear();
    FPendingBytes = 0;
    for (const TPendingChunk& chunk : pending) {
        const std::size_t drop = std::min(skip, chunk.Bytes.size());
        skip -= drop;
        if (drop < chunk.Bytes.size()) {
            ReceiveLocked(std::string_view(chunk.Bytes).substr(drop), chunk.Title, chunk.Url,
                          chunk.TitleKnown);
        }
    }
}

// at is this chunk's position in the received stream; FFrames is fed before the title logic, so
// frame positions already cover it.
void TRecording::ReceiveLocked(std::string_view bytes, const std::string& streamTitle,
                               const std::string& streamUrl, bool titleKnown) {
    const std::uint64_t at = FReceived;
    FFrames.Feed(bytes, FAudioType);
    FReceived += bytes.size();
    AppendCapped(FTail, bytes, kOverlapWindow);
    // After a reconnect the new source knows no title until its first metadata block; the
    // song goes on meanwhile.
    if (titleKnown) {
        std::string artist;
        std::string title;
        // An empty artist becomes the station name and an empty title the description.
        SplitStreamTitle(streamTitle, artist, title, true);
        if (artist.empty()) {
            artist = FName;
        }
        if (title.empty()) {
            title = FDescription;
        }
        // The first title starts the song together with the lead audio. A title equal to the
        // current song cancels a pending change. A different title replaces any pending one, whose
        // held bytes go to the current song, and takes this chunk's start as its position.
        if (!FHaveSong) {
            StartSongLocked(artist, title, streamUrl);
        } else if (artist == FSongArtist && title == FSongTitle) {
            DropNextTitleLocked(); // a change that did not stand
        } else if (!FNextTitle || FNextTitle->Artist != artist || FNextTitle->Title != title) {
            DropNextTitleLocked();
            FNextTitle = TNextTitle{artist, title, streamUrl, at, {}};
        }
    }
    // While a title is pending, bytes are held with it instead of being committed.
    if (FNextTitle) {
        FNextTitle->Bytes.append(bytes);
        TryAcceptLocked();
    } else if (FHaveSong) {
        CommitLocked(bytes);
    } else {
        // Before any title, audio gathers in FLead; past MaxLeadBytes the song starts under the
        // station's own name.
        FLead.append(bytes);
        if (FLead.size() > FParent.Limits().MaxLeadBytes) {
            StartSongLocked(FName, FDescription, "");
        }
    }
}

// Opens a file only when recording is active, no error stands, no file is open and the hourly cap
// allows it. The lead is committed after opening, so it reaches that file.
void TRecording::StartSongLocked(const std::string& artist, const std::string& title,
                                 const std::string& url) {
    FHaveSong = true;
    FSongArtist = artist;
    FSongTitle = title;
    static_cast<void>(AddLocked(artist, title, url));
    if (FActive && FError.empty() && !FFile && FileAllowedLocked()) {
        OpenFileLocked();
    }
    const std::string lead = std::move(FLead);
    FLead.clear();
    CommitLocked(lead);
}

// A title stands once MinTitleSeconds worth of bytes has arrived since it came; 5 s at 16000 B/s
// is 80000 bytes. The cut is the first frame at or after its position, if already received. With
// frames locked but none found, it waits until standing + 64 KiB is held; without a frame lock it
// cuts at the title's position.
void TRecording::TryAcceptLocked() {
    TNextTitle& next = *FNextTitle;
    const std::uint64_t standing =
        std::uint64_t{FParent.Limits().MinTitleSeconds} * BytesPerSecLocked();
    if (FReceived - next.At < standing) {
        return;
    }
    // The song changes at the first frame from where the title came.
    std::uint64_t cut = next.At;
    if (const auto frame = FFrames.AtOrAfter(next.At); frame && *frame <= FReceived) {
        cut = *frame;
    } else if (FFrames.Locked() && next.Bytes.size() < standing + kMaxFrameWait) {
        return;
    }
    const TNextTitle taken = std::move(next);
    FNextTitle.reset();
    // Bytes before the cut still belong to the old song and are committed before the switch, so
    // they land in the old file; the rest go to the new song.
    const std::size_t head = static_cast<std::size_t>(cut - taken.At);
    CommitLocked(std::string_view(taken.Bytes).substr(0, head));
    SwitchSongLocked(taken.Artist, taken.Title, taken.Url);
    CommitLocked(std::string_view(taken.Bytes).substr(head));
}

void TRecording::DropNextTitleLocked() {
    if (!FNextTitle) {
        return;
    }
    const std::string bytes = std::move(FNextTitle->Bytes);
    FNextTitle.reset();
    CommitLocked(bytes);
}

// When a new entry is added and the oldest one's artist is the station name, as an untitled start
// records, that oldest entry is removed.
void TRecording::SwitchSongLocked(const std::string& artist, const std::string& title,
                                  const std::string& url) {
    FSongArtist = artist;
    FSongTitle = title;
    if (AddLocked(artist, title, url) && FHistory.size() > 1 && FHistory.front().Artist == FName) {
        FHistory.erase(FHistory.begin());
    }
    if (!FParent.AutoSplitByTitle()) {
        // One file for all songs; a recording made active again opens it at the next song.
        if (!FFile && FActive && FError.empty() && FileAllowedLocked()) {
            OpenFileLocked();
        }
        return;
    }
    // Past the hourly cap, the new song is written on in the current file.
    if (!FileAllowedLocked()) {
        return; // the song goes on in the current file
    }
    FResumePath.clear();
    if (FFile) {
        // With a post-roll, the current file becomes FPostFile and receives the next postRoll
        // bytes, up to a frame start; 3 s at 16000 B/s gives FPostEnd = FCommitted + 48000. A post
        // file still open from the previous switch is closed first.
        const std::uint64_t postRoll =
            std::uint64_t{FParent.PostRollSeconds()} * BytesPerSecLocked();
        if (FPostFile) {
            if (FPostFile->Close()) {
                RecordingFinished(FPostFile->Path(), FPostTags);
            }
            FPostFile.reset();
        }
        if (postRoll > 0) {
            FPostFile = std::move(FFile);
            FPostTags = FFileTags;
            FPostOrigin = FFileOrigin;
            FPostSegmentStart = FSegmentStart;
            FPostEnd = FCommitted + postRoll;
        } else if (!FFile->Close()) {
            FailFileLocked(FFile, FFileOrigin, FSegmentStart,
                           "cannot write " + FFile->Path() + " (" + FFile->Error() + ")");
            FResumePath.clear(); // the next song gets its own file once writing works
        } else {
            RecordingFinished(FFile->Path(), FFileTags);
            FFile.reset();
        }
    }
    // The new song's file is opened, and OpenFileLocked copies the pre-roll into it.
    if (!FFile && FActive && FError.empty()) {
        OpenFileLocked();
    }
}

// Keeps a sliding one-hour window of file opening times, and a file is allowed while fewer than
// MaxFilesPerHour remain. The cap message is sent once for each run of refusals.
bool TRecording::FileAllowedLocked() {
    const auto now = std::chrono::steady_clock::now();
    while (!FFileOpens.empty() && now - FFileOpens.front() >= std::chrono::hours(1)) {
        FFileOpens.pop_front();
    }
    if (FFileOpens.size() < FParent.Limits().MaxFilesPerHour) {
        FCapReported = false;
        return true;
    }
    if (!FCapReported) {
        FCapReported = true;
        FParent.Message("Recording of " + FName + ": " +
                        std::to_string(FParent.Limits().MaxFilesPerHour) +
                        " files within an hour; further titles stay in the current file");
    }
    return false;
}

// An existing file leaves this song unrecorded with no error set. A failure sets FError for
// RetryWriting. Only a created file counts toward the hourly cap.
void TRecording::OpenFileLocked() {
    const std::string path =
        FParent.CalculateFilename(FName, FSongArtist, FSongTitle, Ext(FAudioType));
    auto file = std::make_unique<TRecordFile>();
    switch (file->Open(path)) {
    case TRecordFile::TOpen::Exists:
        return; // never overwritten: this song is not recorded
    case TRecordFile::TOpen::Failed:
        ReportLocked("cannot create " + path + " (" + file->Error() + ")", file->Error());
        return;
    case TRecordFile::TOpen::Created:
        break;
    }
    FFileOpens.push_back(std::chrono::steady_clock::now());
    FFile = std::move(file);
    FFileTags = FileTagsLocked();
    FParent.Event({TRecorderEventKind::reFileOpened, FName, FURL, path});
    FSegmentStart = 0;
    FSkipToFrame = false;
    // The pre-roll starts at a frame too.
    const std::uint64_t preRoll = std::uint64_t{FParent.PreRollSeconds()} * BytesPerSecLocked();
    // The pre-roll is the last preRoll committed bytes, started at a frame. With FCommitted
    // 1000000 and preRoll 80000, from is 920000; a frame at 920300 trims 300 bytes, and writing
    // starts at 920300.
    std::string_view before = LastBytes(FPreRoll, static_cast<std::size_t>(preRoll));
    const std::uint64_t from = FCommitted - before.size();
    if (const auto frame = FFrames.AtOrAfter(from); frame && *frame <= FCommitted) {
        before.remove_prefix(static_cast<std::size_t>(*frame - from));
    }
    WriteLocked(FCommitted - before.size(), before);
}

// FCommitted uses the same positions as FReceived and lags it while a title or lead is held, so
// FFrames positions apply to both.
void TRecording::CommitLocked(std::string_view bytes) {
    if (bytes.empty()) {
        return;
    }
    const std::uint64_t at = FCommitted;
    FCommitted += bytes.size();
    if (FPostFile) {
        // Up to the post-roll's end, moved on to the next frame start.
        std::uint64_t end = FPostEnd;
        bool ends = true;
        // With a known frame the post-roll ends there. Without a frame lock it ends exactly at
        // FPostEnd. With a lock but no frame yet, the whole chunk is written and the next chunk
        // checks again.
        if (const auto frame = FFrames.AtOrAfter(FPostEnd)) {
            end = *frame;
        } else if (FFrames.Locked()) {
            end = FCommitted; // that frame is not yet known: all of this, then look again
            ends = false;
        }
        const std::size_t n =
            end > at ? static_cast<std::size_t>(std::min<std::uint64_t>(end - at, bytes.size()))
                     : 0;
        if (!FPostFile->Write({reinterpret_cast<const std::uint8_t*>(bytes.data()), n})) {
            FailFileLocked(FPostFile, FPostOrigin, FPostSegmentStart,
                           "cannot write " + FPostFile->Path() + " (" + FPostFile->Error() + ")");
        } else if (ends && at + n >= end) {
            if (!FPostFile->Close()) {
                FailFileLocked(FPostFile, FPostOrigin, FPostSegmentStart,
                               "cannot write " + FPostFile->Path() + " (" + FPostFile->Error() +
                                   ")");
            } else {
                RecordingFinished(FPostFile->Path(), FPostTags);
            }
            FPostFile.reset();
        }
    }
    if (FActive && FFile) {
        std::string_view rest = bytes;
        std::uint64_t from = at;
        // A resumed file drops bytes until a frame start inside this chunk; without a frame lock,
        // writing starts at once.
        if (FSkipToFrame && FFrames.Locked()) {
            // A resumed file goes on at a frame start, never inside a frame.
            const auto frame = FFrames.AtOrAfter(at);
            if (frame && *frame < FCommitted) {
                rest.remove_prefix(static_cast<std::size_t>(*frame - at));
                from = *frame;
                FSkipToFrame = false;
            } else {
                rest = {};
            }
        } else {
            FSkipToFrame = false;
        }
        WriteLocked(from, rest);
    }
    // The pre-roll buffer is fed on every commit, whether a file is open or not.
    const std::uint64_t preRoll = std::uint64_t{FParent.PreRollSeconds()} * BytesPerSecLocked();
    AppendCapped(FPreRoll, bytes, static_cast<std::size_t>(preRoll));
}

// FFileOrigin maps stream positions to file offsets. Writing at 500000 into a 20000-byte file
// gives origin 480000, so stream frame 510000 lies at file offset 30000.
void TRecording::WriteLocked(std::uint64_t at, std::string_view bytes) {
    if (bytes.empty() || !FFile) {
        return;
    }
    FFileOrigin = static_cast<std::int64_t>(at) - static_cast<std::int64_t>(FFile->Size());
    if (!FFile->Write({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()})) {
        FailFileLocked(FFile, FFileOrigin, FSegmentStart,
                       "cannot write " + FFile->Path() + " (" + FFile->Error() + ")");
        return;
    }
    // Writing works again for a while: the next failure, of any cause, is reported anew.
    if (!FReportedCause.empty() && FFile->Size() - FSegmentStart > kResumedBytes) {
        FReportedCause.clear();
    }
}

// Closes the file, cuts it back to its last whole frame and resets the pointer it was given, FFile
// or FPostFile. Only for the current file is the path kept for RetryWriting to append to. FError
// is set in either case.
void TRecording::FailFileLocked(std::unique_ptr<TRecordFile>& file, std::int64_t origin,
                                std::uint64_t segmentStart, const std::string& what) {
    const std::string cause = file->Error();
    const bool current = file == FFile;
    static_cast<void>(file->Close());
    CutToFrameLocked(*file, origin, segmentStart);
    if (current) {
        FResumePath = file->Path();
    }
    file.reset();
    ReportLocked(what, cause);
}

// The stream end on disk is origin + size. With origin 480000 and 30500 bytes on disk the end is
// 510500; a frame at 510000 keeps 30000 bytes, never less than segmentStart. Nothing is cut
// without a frame lock or when nothing was written since segmentStart.
void TRecording::CutToFrameLocked(TRecordFile& file, std::int64_t origin,
                                  std::uint64_t segmentStart) {
    // What reached the disk ends at the last whole frame written since the file was (re)opened.
    std::error_code error;
    const auto onDisk = std::filesystem::file_size(file.Path(), error);
    if (error || !FFrames.Locked() || onDisk <= segmentStart) {
        return;
    }
    const auto end = static_cast<std::uint64_t>(origin + static_cast<std::int64_t>(onDisk));
    if (const auto frame = FFrames.AtOrBefore(end)) {
        const auto keep = static_cast<std::int64_t>(*frame) - origin;
        static_cast<void>(file.CutBack(
            std::max(static_cast<std::uint64_t>(std::max<std::int64_t>(keep, 0)), segmentStart)));
    }
}

// FError is always updated, but the message goes out only for a cause that differs from the last
// one reported; WriteLocked clears that cause after 1 MiB of good writing.
void TRecording::ReportLocked(const std::string& error, const std::string& cause) {
    FError = error;
    if (cause != FReportedCause) {
        FReportedCause = cause;
        FParent.Message("Recording of " + FName + " stopped writing: " + error);
    }
}

void TRecording::CloseFileLocked() {
    // A recording that stops ends its files with their last whole frame.
    if (FPostFile) {
        if (FPostFile->Close()) {
            CutToFrameLocked(*FPostFile, FPostOrigin, FPostSegmentStart);
            RecordingFinished(FPostFile->Path(), FPostTags);
        }
        FPostFile.reset();
    }
    if (FFile) {
        if (!FFile->Close()) {
            FailFileLocked(FFile, FFileOrigin, FSegmentStart,
                           "cannot write " + FFile->Path() + " (" + FFile->Error() + ")");
        } else {
            CutToFrameLocked(*FFile, FFileOrigin, FSegmentStart);
            RecordingFinished(FFile->Path(), FFileTags);
        }
        FFile.reset();
    }
}

// Without auto-split one file holds many songs, so it carries the station name instead of a song's
// artist and title.
TRecordingTags TRecording::FileTagsLocked() const {
    if (!FParent.AutoSplitByTitle()) {
        return MakeRecordingTags("", FName, FName);
    }
    return MakeRecordingTags(FSongArtist, FSongTitle, FName);
}

// ---- TVCR ------------------------------------------------------------------------------

TVCR::TVCR(TIniFile& ini, std::string musicDir, TReconnectPolicy policy, TRecorderLimits limits)
    : FIni(ini), FMusicDir(std::move(musicDir)), FPolicy(policy), FLimits(limits) {
    // Roll seconds are clamped to 0..600. Stations are read from keys 0, 1, 2 and so on as
    // name|description|url, stopping at the first empty value. "A|B" gives an empty URL, and a
    // repeated URL is skipped by Add. The supervisor starts only after the list is loaded.
    FAutoSplitByTitle = FIni.ReadBool(kRecorderGeneral, kKeyAutoSplit, false);
    FRecordingsNameScheme = FIni.ReadString(kRecorderGeneral, kKeyNameScheme, kDefaultNameScheme);
    FPreRoll = static_cast<std::uint32_t>(
        std::clamp(FIni.ReadInteger(kRecorderGeneral, kKeyPreRoll, 0), 0, 600));
    FPostRoll = static_cast<std::uint32_t>(
        std::clamp(FIni.ReadInteger(kRecorderGeneral, kKeyPostRoll, 0), 0, 600));
    for (std::int32_t i = 0;; ++i) {
        const std::string value = FIni.ReadString(kRecorderSection, std::to_string(i), "");
        if (value.empty()) {
            break;
        }
        const auto first = value.find('|');
        const auto second = first == std::string::npos ? first : value.find('|', first + 1);
        const std::string name = value.substr(0, first);
        const std::string description = first == std::string::npos
                                            ? std::string()
                                            : value.substr(first + 1, second - first - 1);
        const std::string url =
            second == std::string::npos ? std::string() : value.substr(second + 1);
        static_cast<void>(Add(name, description, url));
    }
    FSupervisor = std::jthread([this](std::stop_token stop) { SuperviseLoop(stop); });
}

// The supervisor stops first so nothing reconnects, and the change callback is cleared so Clear
// does not call it. Save runs before Clear so the list is still written; recordings are destroyed
// when Clear's vector releases them.
TVCR::~TVCR() {
    FSupervisor.request_stop();
    if (FSupervisor.joinable()) {
        FSupervisor.join();
    }
    SetOnChange({});
    // Every source is asked first: a source waiting on its server ends at once, and the waits
    // for their threads below overlap instead of adding up.
    {
        std::lock_guard guard(FListLock);
        for (const auto& recording : FList) {
            recording->RequestStop();
        }
    }
    Save();
    Clear();
}

// Runs a pass, then waits up to 200 ms, until Add sets FWakeRequested, or until stop is requested.
void TVCR::SuperviseLoop(std::stop_token stop) {
    while (!stop.stop_requested()) {
        SuperviseStep(stop);
        std::unique_lock lock(FWakeLock);
        FWake.wait_for(lock, stop, kSuperviseStep, [this] { return FWakeRequested; });
        FWakeRequested = false;
    }
}

// Works on a copy of the list, so Add and Delete need not wait for a pass, and a deleted recording
// lives until the pass ends.
void TVCR::SuperviseStep(std::stop_token stop) {
    std::vector<std::shared_ptr<TRecording>> list;
    {
        std::lock_guard guard(FListLock);
        list = FList;
    }
    if (list.empty()) {
        return;
    }
    std::uint32_t starting = 0;
    for (const auto& recording : list) {
        starting += recording->Starting() ? 1 : 0;
    }
    // Free slots are the room left under MaxStarting, at most StartsPerStep: with MaxStarting 8, 5
    // starting and StartsPerStep 2, there are min(3, 2) = 2.
    std::uint32_t slots = FLimits.MaxStarting > starting
                              ? std::min(FLimits.MaxStarting - starting, FLimits.StartsPerStep)
                              : 0;
    const auto now = std::chrono::steady_clock::now();
    // Starts go round the list, so that a long list of dead stations cannot keep the ones at
    // its end from ever starting.
    const std::size_t first = FNextStart % list.size();
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (stop.stop_requested()) {
            return;
        }
        const std::size_t at = (first + i) % list.size();
        TRecording& recording = *list[at];
        try {
            const std::uint32_t before = slots;
            recording.Supervise(now, FPolicy, slots);
            if (slots != before) {
                // The next pass begins just after the last recording that used a slot.
                FNextStart = at + 1;
            }
            recording.RetryWriting(now, FPolicy);
        } catch (...) {
            Trace("Recorder: reconnecting " + recording.Name() + " failed");
        }
    }
}

// The URL is the key, so a repeated URL returns false. The supervisor is woken so the new station
// starts without waiting out the step, and Changed runs after the list lock is released.
bool TVCR::Add(std::string_view name, std::string_view description, std::string_view url) {
    std::unique_lock guard(FListLock);
    if (!FUrls.emplace(url).second) {
        return false;
    }
    FList.push_back(std::make_shared<TRecording>(*this, std::string(name), std::string(description),
                                                 std::string(url)));
    guard.unlock();
    {
        std::lock_guard wake(FWakeLock);
        FWakeRequested = true;
    }
    FWake.notify_all();
    Changed();
    return true;
}

// A recording still held by a running supervisor pass stays alive until that pass ends.
bool TVCR::Delete(std::int32_t index) {
    std::shared_ptr<TRecording> removed;
    {
        std::lock_guard guard(FListLock);
        if (index < 0 || index >= static_cast<std::int32_t>(FList.size())) {
            return false;
        }
        removed = std::move(FList[static_cast<std::size_t>(index)]);
        FList.erase(FList.begin() + index);
        FUrls.erase(removed->URL());
    }
    Changed();
    return true; // the recording stops when its last holder lets go
}

void TVCR::Clear() {
    std::vector<std::shared_ptr<TRecording>> removed;
    {
        std::lock_guard guard(FListLock);
        removed.swap(FList);
        FUrls.clear();
    }
    if (!removed.empty()) {
        Changed();
    }
}

// Returns -1 when no recording has that URL.
std::int32_t TVCR::IndexOf(std::string_view url) const {
    std::lock_guard guard(FListLock);
    for (std::size_t i = 0; i < FList.size(); ++i) {
        if (FList[i]->URL() == url) {
            return static_cast<std::int32_t>(i);
        }
    }
    return -1;
}

std::int32_t TVCR::Count() const {
    std::lock_guard guard(FListLock);
    return static_cast<std::int32_t>(FList.size());
}

std::shared_ptr<TRecording> TVCR::Item(std::int32_t index) const {
    std::lock_guard guard(FListLock);
    if (index < 0 || index >= static_cast<std::int32_t>(FList.size())) {
        return nullptr;
    }
    return FList[static_cast<std::size_t>(index)];
}

// The folder is read from settings on every call, and the name scheme is expanded with the local
// time, station, event and title.
std::string TVCR::CalculateFilename(std::string_view station, std::string_view event,
                                    std::string_view title, std::string_view ext) const {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::string folder =
        RecordingFolder(FIni.ReadString(kRecorderGeneral, kKeyRecordingDir, ""), FMusicDir);
    return folder + ExpandNameScheme(RecordingsNameScheme(), local, station, event, title) +
           std::string(ext);
}

std::string TVCR::RecordingsNameScheme() const {
    std::lock_guard guard(FSettingsLock);
    return FRecordingsNameScheme;
}

void TVCR::SetRecordingsNameScheme(std::string scheme) {
    {
        std::lock_guard guard(FSettingsLock);
        FRecordingsNameScheme = std::move(scheme);
    }
    Changed();
}

// Both values are capped at 600 seconds, as in the constructor; no change is signalled.
void TVCR::SetRollSeconds(std::uint32_t preRoll, std::uint32_t postRoll) {
    FPreRoll = std::min<std::uint32_t>(preRoll, 600);
    FPostRoll = std::min<std::uint32_t>(postRoll, 600);
}

void TVCR::SetAutoSplitByTitle(bool split) {
    FAutoSplitByTitle = split;
    Changed();
}

void TVCR::SetOnChange(std::function<void()> onChange) {
    std::lock_guard guard(FSettingsLock);
    FOnChange = std::move(onChange);
}

// The callback is copied under the lock and called outside it, so it may call back into TVCR;
// Event and Message work the same way.
void TVCR::Changed() const {
    std::function<void()> onChange;
    {
        std::lock_guard guard(FSettingsLock);
        onChange = FOnChange;
    }
    if (onChange) {
        onChange();
    }
}

void TVCR::SetMessageSink(std::function<void(const std::string&)> sink) {
    std::lock_guard guard(FSettingsLock);
    FMessageSink = std::move(sink);
}

void TVCR::SetEventSink(std::function<void(const TRecorderEvent&)> sink) {
    std::lock_guard guard(FSettingsLock);
    FEventSink = std::move(sink);
}

void TVCR::Event(const TRecorderEvent& event) const {
    std::function<void(const TRecorderEvent&)> sink;
    {
        std::lock_guard guard(FSettingsLock);
        sink = FEventSink;
    }
    if (sink) {
        sink(event);
    }
}

void TVCR::Message(const std::string& text) const {
    std::function<void(const std::string&)> sink;
    {
        std::lock_guard guard(FSettingsLock);
        sink = FMessageSink;
    }
    Trace(text);
    if (sink) {
        sink(text);
    }
}

// The section is erased and rewritten with keys from 0, the layout the constructor reads back.
void TVCR::Save() {
    // One save of the file for the whole list, however long.
    TIniUpdate batch(FIni);
    FIni.WriteString(kRecorderGeneral, kKeyNameScheme, RecordingsNameScheme());
    FIni.WriteBool(kRecorderGeneral, kKeyAutoSplit, AutoSplitByTitle());
    FIni.EraseSection(kRecorderSection);
    std::lock_guard guard(FListLock);
    for (std::size_t i = 0; i < FList.size(); ++i) {
        const TRecording& item = *FList[i];
        FIni.WriteString(kRecorderSection, std::to_string(i),
                         item.Name() + "|" + item.Description() + "|" + item.URL());
    }
}

namespace {
// Function-local statics are created on first use.
std::mutex& VCRLock() {
    static std::mutex lock;
    return lock;
}
std::unique_ptr<TVCR>& VCRInstance() {
    static std::unique_ptr<TVCR> instance;
    return instance;
}
} // namespace

// Creates the single TVCR on first call, under VCRLock.
TVCR& VCR() {
    std::lock_guard guard(VCRLock());
    if (!VCRInstance()) {
        VCRInstance() = std::make_unique<TVCR>(GetIniFile(), GetMusicDir());
    }
    return *VCRInstance();
}

// The instance is moved out under the lock and destroyed outside it, so VCRLock is not held while
// recordings close; a later VCR() call creates a new instance.
void ReleaseVCR() {
    std::unique_ptr<TVCR> instance;
    {
        std::lock_guard guard(VCRLock());
        instance = std::move(VCRInstance());
    }
    instance.reset();
    // The files its recordings closed last are tagged before the program goes.
    WaitForRecordingTags();
}
