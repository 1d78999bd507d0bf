#include "rtkdab/UIqSources.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

using TClock = std::chrono::steady_clock;

// A recording is read in pieces of 25 ms, so a paced read never waits much longer.
constexpr std::size_t kFileChunk = kDabSampleRate / 40;
// A paced recording that fell this far behind (a slow machine) starts its clock anew rather
// than race to catch up.
constexpr auto kMaxLag = std::chrono::seconds(1);

bool EndsWith(const std::string& s, std::string_view tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

float FromU8(std::uint8_t v) {
    return (static_cast<float>(v) - 127.5f) / 127.5f;
}

} // namespace

TSampleFormat SampleFormatOf(const std::filesystem::path& file) {
    std::string name = file.filename().string();
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (EndsWith(name, ".s16")) {
        return TSampleFormat::sfS16;
    }
    if (EndsWith(name, ".cf32")) {
        return TSampleFormat::sfCf32;
    }
    return TSampleFormat::sfU8;
}

std::size_t SampleBytes(TSampleFormat format) {
    switch (format) {
    case TSampleFormat::sfS16:
        return 4;
    case TSampleFormat::sfCf32:
        return 8;
    case TSampleFormat::sfU8:
        break;
    }
    return 2;
}

std::size_t ConvertSamples(std::span<const std::uint8_t> bytes, TSampleFormat format,
                           std::span<TIqSample> out) {
    const std::size_t size = SampleBytes(format);
    const std::size_t n = std::min(bytes.size() / size, out.size());
    const std::uint8_t* p = bytes.data();
    for (std::size_t i = 0; i < n; ++i, p += size) {
        switch (format) {
        case TSampleFormat::sfU8:
            out[i] = {FromU8(p[0]), FromU8(p[1])};
            break;
        case TSampleFormat::sfS16: {
            const auto re = static_cast<std::int16_t>(p[0] | (p[1] << 8));
            const auto im = static_cast<std::int16_t>(p[2] | (p[3] << 8));
            out[i] = {static_cast<float>(re) / 32767.f, static_cast<float>(im) / 32767.f};
            break;
        }
        case TSampleFormat::sfCf32: {
            float re = 0;
            float im = 0;
            std::memcpy(&re, p, 4);
            std::memcpy(&im, p + 4, 4);
            // A damaged float recording must not feed the FFT infinities.
            out[i] = {std::isfinite(re) ? re : 0.f, std::isfinite(im) ? im : 0.f};
            break;
        }
        }
    }
    return n;
}

TIqFileSource::TIqFileSource(const std::filesystem::path& file, bool paced, bool loop)
    : FFile(file, std::ios::binary), FFormat(SampleFormatOf(file)), FPaced(paced), FLoop(loop),
      FStart(TClock::now()) {
    if (!FFile.is_open()) {
        FError = "cannot read " + file.string();
    }
}

std::int64_t TIqFileSource::Read(std::span<TIqSample> buffer) {
    if (!FFile.is_open()) {
        return -1;
    }
    const std::size_t want = std::min(buffer.size(), kFileChunk);
    if (FPaced) {
        const auto now = TClock::now();
        auto due = FStart + std::chrono::microseconds(FDelivered * 1'000'000 / kDabSampleRate);
        if (due < now - kMaxLag) {
            FStart = now;
            FDelivered = 0;
            due = now;
        }
        if (due > now + std::chrono::milliseconds(50)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            return 0;
        }
        std::this_thread::sleep_until(due);
    }
    const std::size_t size = SampleBytes(FFormat);
    FBytes.resize(want * size);
    for (int attempt = 0; attempt < 2; ++attempt) {
        FFile.read(reinterpret_cast<char*>(FBytes.data()),
                   static_cast<std::streamsize>(FBytes.size()));
        const auto n = static_cast<std::size_t>(FFile.gcount());
        // Reads are whole samples until the end, so only the file's last sample can be cut.
        const auto samples =
            ConvertSamples(std::span(FBytes).first(n), FFormat, buffer.first(want));
        if (samples > 0) {
            FDelivered += samples;
            return static_cast<std::int64_t>(samples);
        }
        if (!FLoop) {
            FError = "end of the recording";
            return -1;
        }
        FFile.clear();
        FFile.seekg(0);
    }
    FError = "the recording holds no sample";
    return -1;
}

TSampleQueue::TSampleQueue(std::size_t maxBytes) : FMaxBytes(maxBytes) {}

void TSampleQueue::Push(std::span<const std::uint8_t> bytes) {
    {
        std::lock_guard lock(FLock);
        const auto skip = std::min(FSkipBytes, bytes.size());
        FSkipBytes -= skip;
        bytes = bytes.subspan(skip);
        if (bytes.empty()) {
            return;
        }
        // A stream (rtl_tcp) may split a sample between two reads: its first byte waits here.
        std::vector<std::uint8_t> block;
        block.reserve(bytes.size() + 1);
        if (FCarry) {
            block.push_back(*FCarry);
            FCarry.reset();
        }
        block.insert(block.end(), bytes.begin(), bytes.end());
        if (block.size() % 2 != 0) {
            FCarry = block.back();
            block.pop_back();
        }
        if (block.empty()) {
            return;
        }
        FBytes += block.size();
        FBlocks.push_back(std::move(block));
        while (FBytes > FMaxBytes && FBlocks.size() > 1) {
            FBytes -= FBlocks.front().size() - FFront;
            FDropped += (FBlocks.front().size() - FFront) / 2;
            FBlocks.pop_front();
            FFront = 0;
        }
    }
    FReady.notify_one();
}

void TSampleQueue::Finish(std::string error) {
    {
        std::lock_guard lock(FLock);
        FFinished = true;
        FError = std::move(error);
    }
    FReady.notify_one();
}

std::int64_t TSampleQueue::Pop(std::span<TIqSample> out, std::chrono::milliseconds wait) {
    std::unique_lock lock(FLock);
    FReady.wait_for(lock, wait, [&] { return FBytes >= 2 || FFinished; });
    std::size_t done = 0;
    while (done < out.size() && !FBlocks.empty()) {
        auto& block = FBlocks.front();
        const auto available = std::span<const std::uint8_t>(block).subspan(FFront);
        const auto n = ConvertSamples(available, TSampleFormat::sfU8, out.subspan(done));
        done += n;
        FFront += n * 2;
        FBytes -= n * 2;
        if (FFront == block.size()) {
            FBlocks.pop_front();
            FFront = 0;
        }
    }
    if (done == 0 && FFinished) {
        return -1;
    }
    return static_cast<std::int64_t>(done);
}

void TSampleQueue::Clear(std::size_t skipSamples) {
    std::lock_guard lock(FLock);
    FSkipBytes = skipSamples * 2;
    FCarry.reset();
    FBlocks.clear();
    FFront = 0;
    FBytes = 0;
}

std::string TSampleQueue::Error() const {
    std::lock_guard lock(FLock);
    return FError;
}

TGainControl::TGainControl(std::vector<int> gains) : FGains(std::move(gains)) {
    std::sort(FGains.begin(), FGains.end());
    FIndex = FGains.empty() ? 0 : FGains.size() / 2;
}

void TGainControl::Restart() {
    FSamples = 0;
    FClipped = 0;
    FPower = 0;
    FSettle = kAgcWindow / 4;
}

std::optional<int> TGainControl::Measure(std::span<const std::uint8_t> bytes) {
    if (FGains.size() < 2) {
        return std::nullopt;
    }
    std::size_t i = 0;
    for (; i + 1 < bytes.size() && FSettle > 0; i += 2) {
        --FSettle; // what the tuner sends while its gain settles says nothing
    }
    for (; i + 1 < bytes.size(); i += 2) {
        const std::uint8_t re = bytes[i];
        const std::uint8_t im = bytes[i + 1];
        if (re == 0 || re == 255 || im == 0 || im == 255) {
            ++FClipped;
        }
        const float x = FromU8(re);
        const float y = FromU8(im);
        FPower += x * x + y * y;
        ++FSamples;
    }
    if (FSamples < kAgcWindow) {
        return std::nullopt;
    }
    const double clipped = static_cast<double>(FClipped) / static_cast<double>(FSamples);
    const double rms = std::sqrt(FPower / static_cast<double>(FSamples));
    std::optional<int> change;
    // OFDM peaks lie some 10 dB above its mean: a mean level of a fifth of full scale leaves
    // room for them, and a few clipped samples in ten thousand cost the decoder nothing.
    if ((clipped > 5e-4 || rms > 0.5) && FIndex > 0) {
        --FIndex;
        change = FGains[FIndex];
    } else if (clipped < 1e-5 && rms < 0.12 && FIndex + 1 < FGains.size()) {
        ++FIndex;
        change = FGains[FIndex];
    }
    FSamples = 0;
    FClipped = 0;
    FPower = 0;
    if (change) {
        FSettle = kAgcWindow / 4;
    }
    return change;
}

TDemodulatingSource::TDemodulatingSource(std::unique_ptr<IIqSource> samples)
    : FSamples(std::move(samples)), FBuffer(kDabSampleRate / 40), FLastSamples(TClock::now()),
      FReceiver([this](std::span<const std::uint8_t> frame) {
          FPending.insert(FPending.end(), frame.begin(), frame.end());
      }) {
    FReceiver.SetSubChannels(std::set<std::uint8_t>{});
}

std::int64_t TDemodulatingSource::Read(std::span<std::uint8_t> buffer) {
    if (FPendingStart == FPending.size()) {
        FPending.clear();
        FPendingStart = 0;
        const auto n = FSamples->Read(FBuffer);
        if (n <= 0) {
            return n;
        }
        FLastSamples = TClock::now();
        FReceiver.Push(std::span<const TIqSample>(FBuffer).first(static_cast<std::size_t>(n)));
    }
    const auto n = std::min(buffer.size(), FPending.size() - FPendingStart);
    std::copy_n(FPending.begin() + static_cast<std::ptrdiff_t>(FPendingStart), n, buffer.begin());
    FPendingStart += n;
    return static_cast<std::int64_t>(n);
}

bool TDemodulatingSource::Retune(std::int32_t kHz) {
    if (!FSamples->Tune(kHz)) {
        return false;
    }
    FReceiver.Reset();
    FPending.clear();
    FPendingStart = 0;
    FLastSamples = TClock::now();
    return true;
}

void TDemodulatingSource::SetSubChannels(const std::set<std::uint8_t>& wanted) {
    FReceiver.SetSubChannels(wanted);
}

std::optional<TSignalState> TDemodulatingSource::Signal() const {
    const auto stats = FReceiver.Stats();
    const bool silent = TClock::now() - FLastSamples > kSilentSourceLimit;
    return TSignalState{stats.Ofdm.Synced && !silent, stats.Ofdm.NoSignal || silent,
                        stats.Ofdm.SnrDb, stats.Decoder.Fibs, stats.Decoder.FibCrcErrors};
}
