#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "core/UIniFile.h"
#include "core/USettingsKeys.h"
#include "recording/URecordFile.h"
#include "recording/URecordFrames.h"
#include "recording/URecordingTags.h"
#include "streams/UBaseStream.h"

// Background recordings: any number of stations recorded in parallel, each through its own
// stream source, split per song on request, independent of what plays. The list is kept in
// the settings file and every saved recording starts again with the program.

// Settings of the recorder ("General" holds the shared ones, "Recorder" the list).
// The names come from the program's one list of settings keys.
inline constexpr std::string_view kRecorderSection = kSectionRecorder;
inline constexpr std::string_view kRecorderGeneral = kSettingAutoSplit.Section;
inline constexpr std::string_view kKeyAutoSplit = kSettingAutoSplit.Key;
inline constexpr std::string_view kKeyNameScheme = kSettingNameScheme.Key;
inline constexpr std::string_view kKeyRecordingDir = kSettingRecordingDir.Key;
inline constexpr std::string_view kKeyPreRoll = kSettingPreRoll.Key;
inline constexpr std::string_view kKeyPostRoll = kSettingPostRoll.Key;

// One song seen by a recording.
struct TRecordedSong {
    std::string Artist;
    std::string Title;
    std::string Url;
};

// When a lost or silent source is replaced by a new one.
struct TReconnectPolicy {
    std::chrono::milliseconds FirstDelay{500}; // below one second
    std::chrono::milliseconds MaxDelay{30000};
    // A connected source that delivers nothing for this long counts as lost.
    std::chrono::milliseconds Stall{10000};
    // A recording that cannot write tries again this often.
    std::chrono::milliseconds WriteRetry{5000};
    // A source that has not locked on audio this long after its start counts as failed (a
    // server that accepts and stays silent, a playlist trickled a byte at a time).
    std::chrono::milliseconds StartLimit{20000};
};

// What one recording may cost at most, whatever its server sends.
struct TRecorderLimits {
    // A new title starts a song (a file when splitting) only once it has stood for this much
    // audio at the stream's bit rate; titles in between stay with the current song.
    std::uint32_t MinTitleSeconds = 3;
    // Song files a recording starts within an hour; later titles go on in the current file.
    std::uint32_t MaxFilesPerHour = 120;
    // Audio written at most: this multiple of the stream's bit rate, after a first burst (a
    // server's initial buffer); the rest is dropped and counted.
    std::uint32_t RateFactor = 2;
    std::uint64_t BurstBytes = 1024 * 1024;
    // Audio held for the first song's file while the first title has not come.
    std::uint64_t MaxLeadBytes = 512 * 1024;
    // Sources starting (connecting, probing, reading a playlist) at once over all recordings,
    // and new starts in one supervisor step: thousands of saved recordings start spread out,
    // each with its own back-off, instead of all at once.
    std::uint32_t MaxStarting = 16;
    std::uint32_t StartsPerStep = 16;
};

// What a recording tells the recorder's event sink.
enum class TRecorderEventKind : std::uint8_t {
    reFileOpened,  // Path: a new file of the recording
    reUnreachable, // the station gave no audio: tried again after the back-off (once per outage)
    reReachable,   // audio again after reUnreachable
};
struct TRecorderEvent {
    TRecorderEventKind Kind = TRecorderEventKind::reFileOpened;
    std::string Station;
    std::string Url;
    std::string Path;
};

class TVCR;

// One background recording. Its data arrive on the source's worker thread; the UI thread reads
// the accessors below (copies taken under the lock). Reconnect and Supervise run on the UI
// thread or the recorder's supervisor thread. A new recording has no source: the supervisor
// starts it when a start slot is free.
class TRecording {
public:
    TRecording(TVCR& parent, std::string name, std::string description, std::string url);
    // Stops the source first (its thread ends), then closes the file.
    ~TRecording();
    TRecording(const TRecording&) = delete;
    TRecording& operator=(const TRecording&) = delete;

    // Replaces the source by a new one for the URL; the new source's worker probes the server.
    void Reconnect();
    // Stops the source for good (its thread ends; no reconnect follows); the file stays open
    // until destruction.
    void StopSource();
    // Asks the source to stop without waiting for its thread: a recorder that ends asks every
    // source first, so that the waits for the threads overlap.
    void RequestStop();
    // Appends a song unless it equals the last one (artist and title); true when appended.
    bool Add(std::string_view artist, std::string_view title, std::string_view url);
    void Clear();

    [[nodiscard]] const std::string& Name() const { return FName; }
    [[nodiscard]] const std::string& Description() const { return FDescription; }
    [[nodiscard]] const std::string& URL() const { return FURL; }
    [[nodiscard]] bool Active() const { return FActive.load(); }
    // false closes the current file; true opens a new one at the next title change.
    void SetActive(bool active);
    // Bytes received from the sources since creation, written or not.
    [[nodiscard]] std::uint64_t Recorded() const { return FRecorded.load(); }
    [[nodiscard]] bool Connected() const;
    [[nodiscard]] std::size_t Count() const;
    [[nodiscard]] std::optional<TRecordedSong> Item(std::size_t index) const;
    [[nodiscard]] std::optional<TRecordedSong> Last() const;
    // The file being written (empty when none) and its size.
    [[nodiscard]] std::string FileName() const;
    [[nodiscard]] std::uint64_t FileSize() const;
    // Why the recording does not write (empty while it does): set when writing failed, cleared
    // when the supervisor's retry could open the file again.
    [[nodiscard]] std::string Error() const;
    // Bytes received above the write-rate bound and dropped.
    [[nodiscard]] std::uint64_t Dropped() const { return FDropped.load(); }
    // How many times a new source replaced a lost one.
    [[nodiscard]] std::uint32_t Reconnects() const { return FReconnects.load(); }

    // True while the source connects and has not yet locked on audio.
    [[nodiscard]] bool Starting() const;
    // Called by the supervisor every few hundred milliseconds: starts the first source, and
    // replaces an ended, stalled or never starting one after the back-off delay. A start takes
    // one of slots; none left, a due start waits for the next step.
    void Supervise(std::chrono::steady_clock::time_point now, const TReconnectPolicy& policy,
                   std::uint32_t& slots);
    // Called by the supervisor: after a write failure, opens the file again once the folder
    // takes data (every policy.WriteRetry).
    void RetryWriting(std::chrono::steady_clock::time_point now, const TReconnectPolicy& policy);

private:
    struct TPendingChunk {
        std::string Bytes;
        std::string Title;
        std::string Url;
        bool TitleKnown = false;
    };
    // A title that has not yet stood long enough, with the audio since it came.
    struct TNextTitle {
        std::string Artist;
        std::string Title;
        std::string Url;
        std::uint64_t At = 0; // stream offset where it came
        std::string Bytes;
    };

    void OnData(const std::shared_ptr<std::atomic<TBaseStream*>>& holder,
                const std::uint8_t* buffer, std::int32_t size);
    bool WithinRateLocked(std::size_t size, std::uint32_t bytesPerSec);
    bool AddLocked(std::string_view artist, std::string_view title, std::string_view url);
    void ResolveOverlapLocked(bool final);
    void ReceiveLocked(std::string_view bytes, const std::string& streamTitle,
                       const std::string& streamUrl, bool titleKnown);
    void StartSongLocked(const std::string& artist, const std::string& title,
                         const std::string& url);
    void TryAcceptLocked();
    void DropNextTitleLocked();
    void SwitchSongLocked(const std::string& artist, const std::string& title,
                          const std::string& url);
    void CommitLocked(std::string_view bytes);
    bool FileAllowedLocked();
    void OpenFileLocked();
    void WriteLocked(std::uint64_t at, std::string_view bytes);
    void FailFileLocked(std::unique_ptr<TRecordFile>& file, std::int64_t origin,
                        std::uint64_t segmentStart, const std::string& what);
    void CutToFrameLocked(TRecordFile& file, std::int64_t origin, std::uint64_t segmentStart);
    void ReportLocked(const std::string& error, const std::string& cause);
    void CloseFileLocked();
    [[nodiscard]] std::uint64_t BytesPerSecLocked() const;
    // The tags of a file opened now: the song when files are split per song, else the station.
    [[nodiscard]] TRecordingTags FileTagsLocked() const;

    TVCR& FParent;
    const std::string FName;
    const std::string FDescription;
    const std::string FURL;
    std::atomic<bool> FActive{true};
    std::atomic<std::uint64_t> FRecorded{0};
    std::atomic<std::uint64_t> FDropped{0};
    std::atomic<std::uint32_t> FReconnects{0};

    // The source; replaced by Reconnect (FSourceLock is never held while a source stops).
    mutable std::mutex FSourceLock;
    std::unique_ptr<TBaseStream> FStream;
    std::chrono::steady_clock::time_point FNextAttempt{};
    std::chrono::steady_clock::time_point FSourceStart{};
    std::chrono::milliseconds FBackoff{0};
    bool FStopped = false;
    bool FEverStarted = false;
    bool FUnreachable = false; // reported, not yet reachable again

    // Everything below is guarded by FLock (source thread, supervisor, UI snapshots). Offsets
    // count the audio kept after the rate bound and the overlap check; audio before FCommitted
    // went to the files, the rest waits in FLead or FNextTitle.
    mutable std::mutex FLock;
    std::vector<TRecordedSong> FHistory;
    bool FHaveSong = false;
    std::string FSongArtist;
    std::string FSongTitle;
    std::string FLead; // audio before the first title
    std::optional<TNextTitle> FNextTitle;
    std::uint64_t FReceived = 0;
    std::uint64_t FCommitted = 0;
    TFrameTracker FFrames;
    // The files; the stream's byte at offset o lies at o - origin in the file.
    std::unique_ptr<TRecordFile> FFile;
    std::int64_t FFileOrigin = 0;
    std::uint64_t FSegmentStart = 0; // file offset where the audio since its last opening begins
    bool FSkipToFrame = false;       // a resumed file goes on at the next frame start
    TRecordingTags FFileTags;        // written once the file is finished
    std::unique_ptr<TRecordFile> FPostFile; // the previous song's file during its post-roll
    TRecordingTags FPostTags;
    std::int64_t FPostOrigin = 0;
    std::uint64_t FPostSegmentStart = 0;
    std::uint64_t FPostEnd = 0;
    std::deque<std::chrono::steady_clock::time_point> FFileOpens; // within the last hour
    bool FCapReported = false;
    std::string FPreRoll; // the latest audio, for the next file's pre-roll
    std::string FTail;    // the latest audio, to drop what a new connection sends again
    bool FAwaitOverlap = false;
    std::vector<TPendingChunk> FPending;
    std::size_t FPendingBytes = 0;
    TAudioType FAudioType = TAudioType::atUnknown;
    std::uint32_t FBytesPerSec = 0;
    // The write-rate bound: bytes that may still pass, refilled by the clock.
    double FAllowance = -1;
    std::chrono::steady_clock::time_point FAllowanceTime{};
    bool FRateReported = false;
    std::string FError;
    std::string FReportedCause; // the last failure cause reported: one message per cause
    std::string FResumePath;    // the file to go on with once writing works again
    std::chrono::steady_clock::time_point FNextRetry{};
};

class TVCR {
public:
    // Reads the settings from ini (kept, not owned; it must outlive this object) and starts
    // every saved recording.
    explicit TVCR(TIniFile& ini, std::string musicDir, TReconnectPolicy policy = {},
                  TRecorderLimits limits = {});
    // Saves, then stops every recording.
    ~TVCR();
    TVCR(const TVCR&) = delete;
    TVCR& operator=(const TVCR&) = delete;

    // Adds a recording unless one has exactly this URL; true when added. Never waits on the
    // network: the recording's source connects on its own worker.
    bool Add(std::string_view name, std::string_view description, std::string_view url);
    bool Delete(std::int32_t index);
    void Clear();
    [[nodiscard]] std::int32_t IndexOf(std::string_view url) const;
    [[nodiscard]] std::int32_t Count() const;
    // The recording at index (shared so a window may keep it while it is deleted); nullptr when
    // out of range.
    [[nodiscard]] std::shared_ptr<TRecording> Item(std::int32_t index) const;

    // Full path of a new recording file named by the scheme at the current local time.
    [[nodiscard]] std::string CalculateFilename(std::string_view station, std::string_view event,
                                                std::string_view title, std::string_view ext) const;

    [[nodiscard]] std::string RecordingsNameScheme() const;
    void SetRecordingsNameScheme(std::string scheme);
    [[nodiscard]] bool AutoSplitByTitle() const { return FAutoSplitByTitle.load(); }
    void SetAutoSplitByTitle(bool split);
    [[nodiscard]] std::uint32_t PreRollSeconds() const { return FPreRoll.load(); }
    [[nodiscard]] std::uint32_t PostRollSeconds() const { return FPostRoll.load(); }
    // Both capped at 600 s; the running songs' files take the new values from their next cut.
    void SetRollSeconds(std::uint32_t preRoll, std::uint32_t postRoll);
    [[nodiscard]] const TRecorderLimits& Limits() const { return FLimits; }

    // Receives a user message (a recording that stopped writing, dropped audio or reached its
    // file cap) on a source's thread; the UI
    // forwards it through IUiThread.
    void SetMessageSink(std::function<void(const std::string&)> sink);
    void Message(const std::string& text) const;
    // Receives new files and stations that give no audio, on a source's or the supervisor's
    // thread, with the recording's lock held: the sink must not call into the recording.
    void SetEventSink(std::function<void(const TRecorderEvent&)> sink);
    void Event(const TRecorderEvent& event) const;

    // Writes the scheme, the split flag and the list.
    void Save();
    // Called on the changing thread after the list, the split flag or the name scheme changed
    // (not while the saved list is read at construction): the owner asks for a save.
    void SetOnChange(std::function<void()> onChange);

private:
    void SuperviseLoop(std::stop_token stop);
    void SuperviseStep(std::stop_token stop);
    void Changed() const;

    TIniFile& FIni;
    const std::string FMusicDir;
    const TReconnectPolicy FPolicy;
    const TRecorderLimits FLimits;
    mutable std::mutex FListLock;
    std::vector<std::shared_ptr<TRecording>> FList;
    std::unordered_set<std::string> FUrls; // of FList, for adding thousands without a scan each
    mutable std::mutex FSettingsLock;
    std::string FRecordingsNameScheme;
    std::function<void(const std::string&)> FMessageSink;
    std::function<void(const TRecorderEvent&)> FEventSink;
    std::function<void()> FOnChange;
    std::size_t FNextStart = 0; // supervisor thread: where the next step's starts begin
    std::mutex FWakeLock;
    std::condition_variable_any FWake; // an added recording starts without waiting a step
    bool FWakeRequested = false;       // FWakeLock
    std::atomic<bool> FAutoSplitByTitle{false};
    std::atomic<std::uint32_t> FPreRoll{0};
    std::atomic<std::uint32_t> FPostRoll{0};
    std::jthread FSupervisor;
};

// The program's recorder on the shared settings, created on first use.
[[nodiscard]] TVCR& VCR();
// Program end: saves and frees it.
void ReleaseVCR();
