/*
 * Keeps a rolling, interleaved history of the samples a channel played and serves it back as PCM
 * or as a magnitude spectrum. Record copies new samples into the FHistory ring under FLock on the
 * output thread. GetData takes an oldest-first snapshot through Latest and either converts it or
 * passes it to Fft. Fft averages or splits the channels and runs the shared FSpectrum under its
 * own lock. Reset must size the history first: until then Record does nothing and GetData fails.
 */
#include "engine/platform/UChannelMeter.h"

#include <algorithm>
#include <cstring>

#include "engine/UAudioEngine.h"

void TChannelMeter::Reset(std::uint32_t chans) {
    std::lock_guard lock(FLock);
    // Zero channels count as one, so the frame divisions in GetData and Latest never divide by
    // zero.
    FChans = std::max<std::uint32_t>(chans, 1);
    // kHistoryFrames frames, interleaved; for stereo this is 16384 floats.
    FHistory.assign(kHistoryFrames * FChans, 0.0F);
    FPos = 0;
}

void TChannelMeter::Record(std::span<const float> ring, std::uint64_t read, std::size_t count) {
    std::lock_guard lock(FLock);
    const std::size_t total = FHistory.size();
    if (total == 0 || ring.empty()) {
        return;
    }
    // E.g. a history of 16384 samples and a count of 20000: the oldest 3616 are skipped and only
    // the last 16384 are copied.
    if (count > total) {
        // Only the newest history's worth matters.
        read += count - total;
        count = total;
    }
    // Whole runs at a time: both rings wrap at most once each within a run.
    std::size_t from = static_cast<std::size_t>(read % ring.size());
    while (count > 0) {
        // Each run stops at the nearest of three limits: the request's end, the end of the source
        // ring, or the end of the history. E.g. count 200, 100 left in the ring and 50 left in the
        // history gives runs of 50, 50 and 100.
        const std::size_t n = std::min({count, ring.size() - from, total - FPos});
        std::copy_n(ring.begin() + static_cast<std::ptrdiff_t>(from), n,
                    FHistory.begin() + static_cast<std::ptrdiff_t>(FPos));
        from = (from + n) % ring.size();
        FPos = (FPos + n) % total;
        count -= n;
    }
}

void TChannelMeter::Latest(std::size_t frames, std::vector<float>& recent) const {
    frames = std::min(frames, kHistoryFrames);
    recent.resize(frames * FChans);
    std::lock_guard lock(FLock);
    const std::size_t total = FHistory.size();
    // Steps back frames*FChans samples from the write position, adding total first so the unsigned
    // subtraction cannot underflow; e.g. total 16384, FPos 100 and 1024 stereo frames start at
    // (100+16384-2048)%16384 = 14436.
    std::size_t at = (FPos + total - frames * FChans) % total;
    for (float& sample : recent) {
        sample = FHistory[at];
        at = (at + 1) % total;
    }
}

std::uint32_t TChannelMeter::GetData(void* buffer, std::uint32_t length) {
    if (buffer == nullptr || FHistory.empty()) {
        return kDataError;
    }
    // The top bit marks an FFT request; Fft reads its own bits from the same value.
    if ((length & 0x80000000U) != 0) {
        return Fft(static_cast<float*>(buffer), length);
    }
    const bool asFloat = (length & kDataFloat) != 0;
    // The rest is a byte count, truncated to whole frames; e.g. 4099 bytes of 16-bit stereo gives
    // 1024 frames and returns 4096.
    const std::uint32_t bytes = length & ~kDataFloat;
    const std::size_t sampleSize = asFloat ? sizeof(float) : sizeof(std::int16_t);
    std::vector<float> recent;
    Latest(bytes / (sampleSize * FChans), recent);
    if (asFloat) {
        std::memcpy(buffer, recent.data(), recent.size() * sizeof(float));
    } else {
        auto* out = static_cast<std::int16_t*>(buffer);
        for (std::size_t i = 0; i < recent.size(); ++i) {
            out[i] = FloatToS16(recent[i]);
        }
    }
    return static_cast<std::uint32_t>(recent.size() * sampleSize);
}

std::uint32_t TChannelMeter::Fft(float* out, std::uint32_t length) {
    // The low three bits choose the size as 256<<order: order 0 gives 256 points and order 5 gives
    // 8192; orders 6 and 7 exceed the history and fail.
    const std::uint32_t order = length & 0x7;
    const std::size_t points = std::size_t{256} << order;
    if (points > kHistoryFrames) {
        return kDataError;
    }
    std::vector<float> recent;
    Latest(points, recent);
    // A single-channel source falls back to the one combined spectrum even when separate channels
    // were asked for.
    const bool individual = (length & kDataFftIndividual) != 0 && FChans > 1;
    const bool window = (length & kDataFftNoWindow) == 0;
    std::vector<float> mono(points);
    std::vector<float> magnitudes(points / 2);
    // FSpectrum is shared by every API thread, so the lock covers the whole transform; FLock is
    // not held here.
    std::lock_guard lock(FSpectrumLock);
    if (!individual) {
        for (std::size_t i = 0; i < points; ++i) {
            float sum = 0;
            for (std::uint32_t c = 0; c < FChans; ++c) {
                sum += recent[i * FChans + c];
            }
            // Averages the channels into one signal rather than summing them, so the level does
            // not grow with the channel count.
            mono[i] = sum / static_cast<float>(FChans);
        }
        if (!FSpectrum.Magnitudes(mono, magnitudes, window)) {
            return kDataError;
        }
        std::memcpy(out, magnitudes.data(), magnitudes.size() * sizeof(float));
        return static_cast<std::uint32_t>(magnitudes.size() * sizeof(float));
    }
    for (std::uint32_t c = 0; c < FChans; ++c) {
        for (std::size_t i = 0; i < points; ++i) {
            mono[i] = recent[i * FChans + c];
        }
        if (!FSpectrum.Magnitudes(mono, magnitudes, window)) {
            return kDataError;
        }
        for (std::size_t k = 0; k < magnitudes.size(); ++k) {
            // Bins are interleaved by channel, with bin k of channel c at k*FChans+c; e.g. 1024
            // points in stereo give 512*2 floats, or 4096 bytes.
            out[k * FChans + c] = magnitudes[k];
        }
    }
    return static_cast<std::uint32_t>(points / 2 * FChans * sizeof(float));
}
