#include "engine/platform/UEngineChannel.h"

#include <algorithm>
#include <chrono>

#include "core/UTime.h"
#include "engine/platform/UFFmpegDecoder.h"
#include "engine/platform/UNetConnection.h"

namespace {

// Decoded audio held ahead of the output; the decode thread refills it a quarter at a time. The
// ring is filled from the byte FIFO before the sound starts, so a larger one would only lower
// the buffer level the player waits for and delay the start.
constexpr std::uint32_t kRingMs = 500;
// A connection that went on delivering the stream this long resets the reconnect back-off, so a
// station that drops every few seconds comes back at once after every drop. Measured from the
// connect to the last bytes read: a server that accepts and then stalls keeps its back-off.
constexpr std::int64_t kReconnectResetMs = 3000;
// A live stream that reconnects gives up a silent connection once it has seen no byte for a
// third of the audio still buffered (so the new connection has the other two thirds to
// arrive before the sound runs dry), but never sooner than kMinStallMs (servers send in
// bursts) and never later than kMaxStallMs (waiting longer only spends buffered audio).
constexpr std::int64_t kMinStallMs = 1000;
constexpr std::int64_t kMaxStallMs = 1200;
// How far past its capacity the network thread fills the byte FIFO before it waits for room.
constexpr std::size_t kFifoDrainFactor = 8;
// At most four title changes a second reach the syncs (and so the window).
constexpr std::int64_t kMetaSyncGapMs = 250;

std::string MetaFromTitle(const std::string& title) {
    return "StreamTitle='" + CapTitle(title) + "';";
}

// Bit rate from the "icy-br:" header line, kbit/s → bit/s; 0 when absent.
std::uint32_t IcyBitRate(const std::string& headers) {
    const auto at = headers.find("icy-br:");
    if (at == std::string::npos) {
        return 0;
    }
    std::uint32_t kbps = 0;
    for (std::size_t i = at + 7; i < headers.size(); ++i) {
        const char c = headers[i];
        if (c == ' ' && kbps == 0) {
            continue;
        }
        if (c < '0' || c > '9') {
            break;
        }
        kbps = kbps * 10 + static_cast<std::uint32_t>(c - '0');
        if (kbps > 100000) {
            return 0;
        }
    }
    return kbps * 1000;
}

} // namespace

TEngineChannel::TEngineChannel(TEngineHandle handle, std::uint32_t flags, std::uint32_t outRate,
                               TPost post, std::function<void(TEngineHandle)> autoFree)
    : Handle(handle), Flags(flags), FOutRate(outRate), FPost(std::move(post)),
      FAutoFree(std::move(autoFree)), FVolume(outRate) {}

TEngineChannel::~TEngineChannel() {
    Abort();
    if (FDecodeThread.joinable()) {
        FDecodeThread.join();
    }
    if (FNetThread.joinable()) {
        FNetThread.join();
    }
    // The decoder may hold FFmpeg contexts reading from Net or Fifo: release it first.
    Decoder.reset();
    Net.reset();
    if (UserPump) {
        UserPump->Abort();
    }
    // Close also ends a Read still blocked in the caller's code; the pump then lets its thread go.
    if (CloseProc) {
        try {
            CloseProc();
        } catch (...) {
            // The stream is gone either way.
        }
    }
    UserPump.reset();
}

void TEngineChannel::Abort() {
    Interrupt.Abort();
    if (Fifo) {
        Fifo->Abort();
    }
    {
        // After this no download callback starts, and any running one has returned.
        std::lock_guard lock(FCallbackLock);
        FAborted = true;
    }
    FNetThread.request_stop();
    FDecodeThread.request_stop();
}

void TEngineChannel::StartNetwork(std::vector<std::uint8_t> head) {
    FNetThread = std::jthread([this, head = std::move(head)](std::stop_token stop) mutable {
        NetworkLoop(stop, std::move(head));
    });
}

void TEngineChannel::StartDecoding() {
    const TDecodedFormat format = Decoder->Format();
    FChans = std::max<std::uint32_t>(format.Chans, 1);
    Info.Freq = format.Rate;
    Info.Chans = FChans;
    Info.CType = format.CType;
    Info.OrigRes = format.OrigRes;
    FRing.assign(static_cast<std::size_t>(FOutRate) * kRingMs / 1000 * FChans, 0.0F);
    FMeter.Reset(FChans);
    Info.BitRate = IcyBitRate(IcyHeaders);
    if (Info.BitRate == 0) {
        Info.BitRate = Decoder->BitRate();
    }
    if (Info.StreamUrl.empty()) {
        Info.StreamUrl = Info.FileName;
    }
    if (Fifo && Kind == TKind::Url) {
        // Hold about two seconds of the encoded stream: the player waits for the buffer to
        // fill before it starts, so a bigger buffer would only delay the start.
        const std::uint32_t rate = Info.BitRate != 0 ? Info.BitRate : 128000;
        Fifo->SetCapacity(std::clamp<std::size_t>(rate / 8 * 2, 8192, 512 * 1024));
        FStreamByteRate = rate / 8;
    }
    if (auto title = Decoder->TakeTitle()) {
        SetMeta(MetaFromTitle(*title));
    }
    FDecodingStarted = true;
    FDecodeThread = std::jthread([this](std::stop_token stop) { DecodeLoop(stop); });
}

bool TEngineChannel::ReconnectNet(std::stop_token stop, int& failures) {
    while (!stop.stop_requested() && !Interrupt.Aborted() &&
           failures < static_cast<int>(kReconnectDelaysMs.size())) {
        const auto delay = std::chrono::milliseconds(kReconnectDelaysMs[failures]);
        ++failures;
        // Sleeps in short steps so that Abort ends the wait at once.
        const auto until = std::chrono::steady_clock::now() + delay;
        while (std::chrono::steady_clock::now() < until && !stop.stop_requested() &&
               !Interrupt.Aborted()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (stop.stop_requested() || Interrupt.Aborted()) {
            return false;
        }
        if (auto connection = TNetConnection::Open(ReconnectUrl, Interrupt, Timeout)) {
            Net = std::move(connection);
            ++FReconnects;
            return true;
        }
    }
    return false;
}

void TEngineChannel::NetworkLoop(std::stop_token stop, std::vector<std::uint8_t> head) {
    try {
        std::vector<std::uint8_t> buffer(16384);
        bool first = true;
        int failures = 0;                   // reconnects in a row without a lasting connection
        std::int64_t connectedAt = NowMs(); // of the current connection
        std::int64_t lastDataAt = connectedAt;
        while (!stop.stop_requested()) {
            std::span<const std::uint8_t> block;
            if (first) {
                first = false;
                block = head;
            } else {
                const std::int32_t got = Net->Read(buffer, StallLimit());
                if (got <= 0) {
                    // Closed, stalled past the time-out, or aborted. A live stream comes back
                    // on a new connection while the buffered audio plays on.
                    if (!ReconnectEnabled || stop.stop_requested() || Interrupt.Aborted()) {
                        break;
                    }
                    // Only a stream that opened reconnects: while the decoder still probes,
                    // wait for its verdict (a failed open aborts the channel; a reply too
                    // short to open fails at the reader's time-out).
                    while (!FDecodingStarted && !stop.stop_requested() && !Interrupt.Aborted()) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(10));
                    }
                    if (stop.stop_requested() || Interrupt.Aborted()) {
                        break;
                    }
                    if (lastDataAt - connectedAt >= kReconnectResetMs) {
                        failures = 0; // it played a good while: start the back-off again
                    }
                    if (!ReconnectNet(stop, failures)) {
                        break;
                    }
                    connectedAt = NowMs();
                    lastDataAt = connectedAt;
                    continue;
                }
                lastDataAt = NowMs();
                block = std::span(buffer).first(static_cast<std::size_t>(got));
            }
            if (block.empty()) {
                continue;
            }
            {
                std::lock_guard lock(FCallbackLock);
                if (FAborted) {
                    break;
                }
                if (Download) {
                    Download(block);
                }
            }
            if (auto meta = Net->TakeMetadata()) {
                SetMeta(*meta);
            }
            // The connection is drained into the FIFO well past its capacity before the thread
            // waits for room: bytes left waiting in the socket would hide a stall from the
            // reader (the burst of every new connection lands on a full buffer), and a live
            // server sends no faster than real time after its burst. A fast server of a file
            // still meets the limit.
            const bool wait = Fifo->Size() >= kFifoDrainFactor * Fifo->Capacity();
            if (!Fifo->Write(block, wait)) {
                break;
            }
        }
    } catch (...) {
        // A throwing download callback ends the connection like a network failure.
    }
    FConnected = false;
    Fifo->SetEof();
}

std::chrono::milliseconds TEngineChannel::StallLimit() const {
    const std::uint32_t byteRate = FStreamByteRate.load();
    if (!ReconnectEnabled || !FDecodingStarted || byteRate == 0) {
        return Timeout; // a stall ends the stream, or it is still being probed: be patient
    }
    const auto decoded = static_cast<std::int64_t>(FRingWrite.load() - FRingRead.load()) /
                         static_cast<std::int64_t>(FChans);
    const std::int64_t bufferedMs = static_cast<std::int64_t>(Fifo->Size()) * 1000 / byteRate +
                                    decoded * 1000 / static_cast<std::int64_t>(FOutRate);
    return std::chrono::milliseconds(std::clamp(bufferedMs / 3, kMinStallMs, kMaxStallMs));
}

std::size_t TEngineChannel::RefillSamples() const {
    return FRing.size() / 4;
}

std::size_t TEngineChannel::RingFree() const {
    return FRing.size() - static_cast<std::size_t>(FRingWrite.load() - FRingRead.load());
}

void TEngineChannel::WaitForRingSpace(std::stop_token stop, std::size_t wanted) {
    {
        std::unique_lock lock(FRingWaitLock);
        const bool metaWaiting = FMetaWaiting;
        const auto wake = [&] { return RingFree() >= wanted || FMetaWaiting != metaWaiting; };
        FDecodeWaiting = true;
        if (metaWaiting) {
            // A title held back by the flood gap is due: wake once the gap has passed.
            FRingSpace.wait_for(lock, stop, std::chrono::milliseconds(kMetaSyncGapMs), wake);
        } else {
            FRingSpace.wait(lock, stop, wake);
        }
        FDecodeWaiting = false;
    }
    FlushMeta(false);
}

void TEngineChannel::WakeDecoder() {
    {
        // Taken so that the wake cannot fall between the decode thread's check and its wait;
        // the decode thread holds it only for that check, never while decoding.
        std::lock_guard lock(FRingWaitLock);
    }
    FRingSpace.notify_one();
}

void TEngineChannel::DecodeLoop(std::stop_token stop) {
    std::vector<float> block;
    bool more = true;
    // Decoding runs ahead in blocks: it fills the ring, then sleeps until a quarter of it is
    // free, so the thread wakes some eight times a second rather than every output block,
    // while at least three quarters of the ring stay ahead of the output (a busy machine may
    // be slow to run this thread).
    const std::size_t refill = RefillSamples();
    try {
        while (more && !stop.stop_requested()) {
            FlushMeta(false);
            block.clear();
            more = Decoder->Decode(block);
            if (auto title = Decoder->TakeTitle()) {
                SetMeta(MetaFromTitle(*title));
            }
            std::size_t done = 0;
            while (done < block.size() && !stop.stop_requested()) {
                const std::size_t room = RingFree();
                if (room == 0) {
                    WaitForRingSpace(stop, refill);
                    continue;
                }
                const std::size_t n = std::min(room, block.size() - done);
                const std::uint64_t write = FRingWrite.load();
                const std::size_t at = static_cast<std::size_t>(write % FRing.size());
                const std::size_t first = std::min(n, FRing.size() - at);
                std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(done), first,
                            FRing.begin() + static_cast<std::ptrdiff_t>(at));
                std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(done + first), n - first,
                            FRing.begin());
                FRingWrite.store(write + n);
                done += n;
            }
        }
    } catch (...) {
        // A decoder fault ends the stream; the end sync reports it.
    }
    FlushMeta(true); // the last title of a flood is not lost
    if (Kind != TKind::Url && Kind != TKind::Push) {
        FConnected = false;
    }
    FDecodeEnded = true;
}

void TEngineChannel::RunEffects(std::uint64_t read, std::size_t frames) {
    // The frames about to be heard, in place in the ring (the decode thread only writes past
    // the write position). Running the effects here rather than at decoding means a change is
    // heard with the next output block instead of after the whole ring.
    const std::size_t start = static_cast<std::size_t>(read % FRing.size());
    const std::size_t count = frames * FChans;
    const std::size_t first = std::min(count, FRing.size() - start);
    const std::span<float> ring(FRing);
    FEffects.Process(ring.subspan(start, first), FChans, FOutRate);
    if (count > first) {
        FEffects.Process(ring.subspan(0, count - first), FChans, FOutRate);
    }
}

bool TEngineChannel::IsPlayingOrStalled() const {
    std::lock_guard lock(FControl);
    return FState == TState::Playing;
}

void TEngineChannel::Mix(std::span<float> stereo) {
    const std::size_t frames = stereo.size() / 2;
    std::unique_lock lock(FControl);
    if (FState != TState::Playing) {
        return;
    }
    const std::uint64_t read = FRingRead.load();
    const std::size_t available = static_cast<std::size_t>(FRingWrite.load() - read) / FChans;
    const std::size_t n = std::min(frames, available);
    RunEffects(read, n);
    bool slideDone = false;
    // The ring holds whole frames (its size is a multiple of the channel count), so a frame
    // never straddles the wrap.
    std::size_t at = static_cast<std::size_t>(read % FRing.size());
    for (std::size_t i = 0; i < n; ++i) {
        const float gain = FVolume.Next(slideDone);
        const float left = FRing[at];
        const float right = FChans > 1 ? FRing[at + 1] : left;
        stereo[2 * i] += left * gain;
        stereo[2 * i + 1] += right * gain;
        at += FChans;
        if (at == FRing.size()) {
            at = 0;
        }
    }
    FMeter.Record(FRing, read, n * FChans);
    FRingRead.store(read + n * FChans);
    FPlayedFrames += n;
    if (FDecodeWaiting && RingFree() >= RefillSamples()) {
        WakeDecoder();
    }
    FStalled = n < frames;
    const bool ended = n < frames && FDecodeEnded.load() && FRingWrite.load() == FRingRead.load();
    const bool freeAfterSlide = slideDone && FVolume.FreesAtEnd();
    if (ended) {
        FState = TState::Stopped;
    }
    if (freeAfterSlide) {
        FState = TState::Stopped;
    }
    lock.unlock();
    if (ended && !FEndSignalled.exchange(true)) {
        FireSyncs(kSyncEnd);
        if ((Flags & kStreamAutoFree) != 0) {
            FPost([free = FAutoFree, handle = Handle] { free(handle); });
        }
    }
    if (freeAfterSlide) {
        FPost([free = FAutoFree, handle = Handle] { free(handle); });
    }
}

bool TEngineChannel::Play() {
    std::lock_guard lock(FControl);
    if (FEndSignalled && FDecodeEnded) {
        return false; // nothing left to play
    }
    FState = TState::Playing;
    return true;
}

bool TEngineChannel::Pause() {
    std::lock_guard lock(FControl);
    if (FState != TState::Playing) {
        return false;
    }
    FState = TState::Paused;
    return true;
}

bool TEngineChannel::Stop() {
    std::lock_guard lock(FControl);
    FState = TState::Stopped;
    return true;
}

std::uint32_t TEngineChannel::IsActive() const {
    std::lock_guard lock(FControl);
    switch (FState) {
    case TState::Playing:
        return FStalled && !FDecodeEnded ? kActiveStalled : kActivePlaying;
    case TState::Paused:
        return kActivePaused;
    default:
        return kActiveStopped;
    }
}

void TEngineChannel::SetVolume(float volume) {
    std::lock_guard lock(FControl);
    FVolume.Set(volume, FState == TState::Playing);
}

float TEngineChannel::Volume() const {
    std::lock_guard lock(FControl);
    return FVolume.Gain();
}

void TEngineChannel::Slide(float target, std::uint32_t timeMs) {
    std::lock_guard lock(FControl);
    FVolume.Slide(target, timeMs);
    if (FVolume.FreesAtEnd() && FState != TState::Playing) {
        // Nothing audible to fade: halt at once.
        FVolume.Halt();
        FState = TState::Stopped;
        FPost([free = FAutoFree, handle = Handle] { free(handle); });
    }
}

bool TEngineChannel::IsSliding() const {
    std::lock_guard lock(FControl);
    return FVolume.IsSliding();
}

TEngineHandle TEngineChannel::AddSync(TEngineHandle sync, std::uint32_t type, TSyncProc proc) {
    return FSyncs.Add(sync, type, std::move(proc));
}

bool TEngineChannel::RemoveSync(TEngineHandle sync) {
    return FSyncs.Remove(sync);
}

void TEngineChannel::FireSyncs(std::uint32_t type) {
    FSyncs.Fire(type, Handle, FPost);
}

void TEngineChannel::SetMeta(std::string text) {
    {
        std::lock_guard lock(FMetaLock);
        if (FMeta && *FMeta == text) {
            return;
        }
        FMeta = std::move(text);
        const std::int64_t now = NowMs();
        if (now - FLastMetaSyncMs < kMetaSyncGapMs) {
            FMetaSyncWaiting = true;
            if (!FMetaWaiting.exchange(true)) {
                WakeDecoder(); // its sleep may be long: it must flush this title in time
            }
            return;
        }
        FLastMetaSyncMs = now;
        FMetaSyncWaiting = false;
        FMetaWaiting = false;
    }
    FireSyncs(kSyncMeta);
}

void TEngineChannel::FlushMeta(bool force) {
    {
        std::lock_guard lock(FMetaLock);
        const std::int64_t now = NowMs();
        if (!FMetaSyncWaiting || (!force && now - FLastMetaSyncMs < kMetaSyncGapMs)) {
            return;
        }
        FLastMetaSyncMs = now;
        FMetaSyncWaiting = false;
        FMetaWaiting = false;
    }
    FireSyncs(kSyncMeta);
}

std::optional<std::string> TEngineChannel::Meta() const {
    std::lock_guard lock(FMetaLock);
    return FMeta;
}

std::int64_t TEngineChannel::FilePosition(std::uint32_t mode) const {
    const std::int64_t consumed = Decoder ? static_cast<std::int64_t>(Decoder->BytesConsumed()) : 0;
    const bool buffered = Fifo && (Kind == TKind::Url || Kind == TKind::Push);
    switch (mode) {
    case kFilePosCurrent:
        return consumed;
    case kFilePosDownload:
        if (buffered) {
            return static_cast<std::int64_t>(Fifo->TotalWritten());
        }
        return FileSize;
    case kFilePosEnd:
        if (Kind == TKind::Url) {
            return static_cast<std::int64_t>(Fifo->Capacity());
        }
        return Kind == TKind::File ? FileSize : -1;
    case kFilePosConnected:
        return FConnected ? 1 : 0;
    case kFilePosBuffer:
        if (buffered) {
            return static_cast<std::int64_t>(Fifo->Size());
        }
        return Kind == TKind::File && FileSize >= 0 ? FileSize - consumed : -1;
    case kFilePosWmaBuffer:
        if (Kind != TKind::Url) {
            return -1;
        }
        return static_cast<std::int64_t>(std::min<std::size_t>(
            Fifo->Size() * 100 / std::max<std::size_t>(Fifo->Capacity(), 1), 100));
    default:
        return -1;
    }
}

std::uint64_t TEngineChannel::PositionBytes() const {
    if (Info.Freq == 0) {
        return 0;
    }
    const std::uint64_t frames = FPlayedFrames.load() * Info.Freq / FOutRate;
    return frames * FChans * 2;
}

std::uint32_t TEngineChannel::GetData(void* buffer, std::uint32_t length) {
    return FMeter.GetData(buffer, length);
}

bool TEngineChannel::AddFx(TEngineHandle fx, std::uint32_t type, std::int32_t priority) {
    return FEffects.Add(fx, type, priority);
}

bool TEngineChannel::RemoveFx(TEngineHandle fx) {
    return FEffects.Remove(fx);
}

bool TEngineChannel::SetFx(TEngineHandle fx, const TParamEqParameters& params) {
    return FEffects.Set(fx, params);
}

bool TEngineChannel::SetFx(TEngineHandle fx, const TReverbParameters& params) {
    return FEffects.Set(fx, params);
}

bool TEngineChannel::GetFx(TEngineHandle fx, TParamEqParameters& params) const {
    return FEffects.Get(fx, params);
}

bool TEngineChannel::GetFx(TEngineHandle fx, TReverbParameters& params) const {
    return FEffects.Get(fx, params);
}
