#include "rtkdab/UOfdmDemodulator.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <mutex>
#include <numbers>
#include <vector>

#include "rtkdab/UFft.h"
#include "rtkdab/UOfdmTables.h"

namespace {

constexpr int kHalfCarriers = kOfdmCarriers / 2;
constexpr int kCarrierSlots = kOfdmCarriers + 1; // carriers -768..768, index k + 768
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Null symbol search: the power of the last kPowerWindow samples against the long-term mean.
constexpr int kPowerWindow = 2048;
constexpr double kLongTermRate = 1.0 / 8192.0;
constexpr double kDipLevel = 0.65;
constexpr std::int64_t kShortestDip = 1200; // the null lasts 2656 samples
constexpr std::int64_t kLongestDip = 3600;
// Without a frame found in this many samples (150 ms) the block is empty.
constexpr std::int64_t kNoSignalSamples = 307'200;

// Acquisition: the fractional carrier offset from the cyclic prefixes of this many symbols,
// the integer offset searched over +-kIntegerSearch carriers (1 kHz each).
constexpr int kAcquireSymbols = 10;
constexpr int kIntegerSearch = 60;
// Normalised correlation of the phase reference's carrier pairs: noise stays near 0.03 and
// rarely passes 0.1 over the whole search.
constexpr float kAcquireCorrelation = 0.2f;
constexpr float kTrackCorrelation = 0.12f;
constexpr int kMaxMissedReferences = 3;

// The window of echoes the FFT tolerates: paths from the window start to kGuardSpan later.
constexpr int kGuardSpan = kOfdmGuard + 1;
constexpr float kPlateauLevel = 0.97f;
// Channel taps kept either side of the guard interval's span.
constexpr int kTapMargin = 16;
// A still channel leaves the coherent decisions about the noise's distance from their
// points (less at low SNR, where wrong decisions look closer); a moving one far more.
// Measured against the noise plus a floor for what a real receiver adds (ICI, 8 bits).
constexpr double kStillResidual = 1.5;
constexpr float kResidualFloor = 0.01f;
constexpr int kResidualEvery = 4;
constexpr float kCoherentBelowSnr = 14.f; // dB
// Phase metrics beyond this add nothing (e^-40 against 1) and keep e^x finite.
constexpr float kLargestMetric = 20.f;
// Samples between the null noise window and the phase reference's cyclic prefix.
constexpr int kNullMargin = 8;
constexpr double kLargestSampleRateOffset = 300e-6;
constexpr double kRateSmoothing = 0.5;

constexpr float kSoftScale = TOfdmDemodulator::kSoftBitsPerLlr;

inline std::size_t Slot(int carrier) {
    return static_cast<std::size_t>(carrier + kHalfCarriers);
}

inline std::size_t Bin(int carrier) {
    return static_cast<std::size_t>((carrier + kOfdmFftSize) % kOfdmFftSize);
}

// The phase reference's carrier pairs (k, k + 1), both used, as conj(ref[k + 1]) * ref[k]:
// multiplying a received pair product by it leaves the channel's slope alone.
const std::array<TIqSample, kCarrierSlots>& ReferencePairs() {
    static const auto pairs = [] {
        std::array<TIqSample, kCarrierSlots> result{};
        const auto& reference = OfdmReferenceCarriers();
        for (int k = -kHalfCarriers; k < kHalfCarriers; ++k) {
            if (k != 0 && k + 1 != 0) {
                result[Slot(k)] = std::conj(reference[Slot(k + 1)]) * reference[Slot(k)];
            }
        }
        return result;
    }();
    return pairs;
}

// For each physical carrier slot, the logical carrier it carries (frequency de-interleaving).
const std::array<std::uint16_t, kOfdmCarriers>& LogicalSlots() {
    static const auto slots = [] {
        std::array<std::uint16_t, kOfdmCarriers> result{};
        const auto& bins = OfdmCarrierBins();
        for (std::size_t n = 0; n < result.size(); ++n) {
            int carrier = bins[n];
            if (carrier > kOfdmFftSize / 2) {
                carrier -= kOfdmFftSize;
            }
            result[n] = static_cast<std::uint16_t>(Slot(carrier));
        }
        return result;
    }();
    return slots;
}

inline float WrapHalf(double turns) {
    return static_cast<float>(turns - std::round(turns));
}

// Complex products written out: std::complex's operator* checks for NaN and infinity on
// every call, which keeps the loops below from vectorising.
inline TIqSample Mul(TIqSample a, TIqSample b) {
    return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// a * conj(b)
inline TIqSample MulConj(TIqSample a, TIqSample b) {
    return {a.real() * b.real() + a.imag() * b.imag(), a.imag() * b.real() - a.real() * b.imag()};
}

// e^x for x in -87..87 to about 1e-5, without the library call that keeps loops scalar.
inline float FastExp(float x) {
    const float y = std::min(std::max(x, -87.f), 87.f) * 1.44269504f; // in powers of two
    const auto whole = static_cast<std::int32_t>(y); // towards zero: y - whole in (-1, 1)
    const float g = (y - static_cast<float>(whole)) * 0.693147181f;
    const float fraction =
        1.f + g * (1.f + g * (0.5f + g * (1.f / 6.f + g * (1.f / 24.f + g * (1.f / 120.f +
                                                                             g * (1.f / 720.f))))));
    return fraction * std::bit_cast<float>((whole + 127) << 23);
}

// ln x for normal x > 0, to about 1e-5.
inline float FastLog(float x) {
    const auto bits = std::bit_cast<std::int32_t>(x);
    const int exponent = ((bits >> 23) & 255) - 127;
    const float mantissa = std::bit_cast<float>((bits & 0x7fffff) | 0x3f800000); // 1..2
    const float t = (mantissa - 1.f) / (mantissa + 1.f);
    const float t2 = t * t;
    const float series =
        2.f * t * (1.f + t2 * (1.f / 3.f + t2 * (1.f / 5.f + t2 * (1.f / 7.f + t2 / 9.f))));
    return static_cast<float>(exponent) * 0.693147181f + series;
}

// ln((1 + x) / (1 - x)) for x in -1..1, held short of infinity.
inline float Atanh2(float x) {
    constexpr float kEdge = 1e-6f;
    return FastLog(std::max(1.f + x, kEdge) / std::max(1.f - x, kEdge));
}

// The caller keeps NaN out (samples are cleaned on the way in); infinities clamp.
inline TSoftBit ToSoft(float value) {
    const float clamped = std::min(std::max(value, -127.f), 127.f);
    return static_cast<TSoftBit>(static_cast<int>(clamped + std::copysign(0.5f, clamped)));
}

} // namespace

struct TOfdmDemodulator::TImpl {
    enum class TState : std::uint8_t { stSearch, stAcquire, stTrack };

    explicit TImpl(TFrameHandler handler) : Handler(std::move(handler)) {
        Frame.Fic.resize(kFicBitsPerFrame);
        Frame.Msc.resize(kMscBitsPerFrame);
        Symbols.resize(static_cast<std::size_t>(kOfdmSymbolsPerFrame * kCarrierSlots));
        Channel.resize(kCarrierSlots);
        NextChannel.resize(kCarrierSlots);
        Rotation.resize(kOfdmFftSize);
        Weights.resize(kCarrierSlots);
        Power.resize(kCarrierSlots);
        Gains.resize(kCarrierSlots);
        Estimate.resize(kCarrierSlots);
        Accumulated.resize(kCarrierSlots);
        AccumulatedWeight.resize(kCarrierSlots);
        ChannelNoise.resize(kCarrierSlots);
        Products.resize(kCarrierSlots);
        Expected.resize(kCarrierSlots);
        MetricA.resize(kCarrierSlots);
        MetricB.resize(kCarrierSlots);
        RealLlr.resize(kCarrierSlots);
        ImagLlr.resize(kCarrierSlots);
        Buffer.reserve(4 * kOfdmFrameLength);
        ResetState();
    }

    TFrameHandler Handler;
    TFft Fft;
    TFrameBits Frame;

    // Samples not yet consumed; Buffer[0] is sample number Base of the stream.
    std::vector<TIqSample> Buffer;
    std::int64_t Base = 0;

    TState State = TState::stSearch;

    // Search.
    std::int64_t SearchPosition = 0;
    double WindowPower = 0.0;
    double LongTermPower = 0.0;
    bool WindowReady = false;
    bool InDip = false;
    std::int64_t DipStart = 0;
    double DipMinimum = 0.0;
    std::int64_t SearchOrigin = 0; // where the search for a frame began
    std::int64_t NullEnd = 0;      // the candidate the acquisition checks

    // Tracking: the FFT window start of the current frame's phase reference, the carrier and
    // sample-rate offsets, and the channel seen at that phase reference.
    std::int64_t FrameStart = 0;
    double FrequencyOffset = 0.0; // Hz
    double SampleRateOffset = 0.0;
    bool SampleRateKnown = false;
    int MissedReferences = 0;
    bool ReferenceFound = false; // at FrameStart
    std::vector<TIqSample> Channel;
    std::vector<TIqSample> NextChannel;

    // Per-frame work areas.
    std::vector<TIqSample> Symbols; // kOfdmSymbolsPerFrame rows of carrier slots
    std::vector<TIqSample> Rotation;
    std::vector<float> Weights;
    std::vector<float> Power;
    std::vector<TIqSample> Gains;
    std::vector<TIqSample> Estimate;
    std::vector<TIqSample> Accumulated;
    std::vector<float> AccumulatedWeight;
    std::vector<float> ChannelNoise;
    std::vector<TIqSample> Products;
    std::vector<TIqSample> Expected; // the previous symbol's expected phase, per carrier slot
    std::vector<float> MetricA;
    std::vector<float> MetricB;
    std::vector<float> RealLlr;
    std::vector<float> ImagLlr;
    std::array<TIqSample, kCarrierSlots> Carriers{};
    float Snr = 0.f;
    TIqSample Dc{};            // the last frame's DC offset
    bool ChannelFresh = false; // Channel was measured at FrameStart

    mutable std::mutex StatusLock;
    TOfdmStatus Status;

    void ResetState() {
        Buffer.clear();
        Base = 0;
        FrequencyOffset = 0.0;
        SampleRateOffset = 0.0;
        SampleRateKnown = false;
        StartSearch(0);
        std::lock_guard lock(StatusLock);
        Status = {};
    }

    void StartSearch(std::int64_t from) {
        State = TState::stSearch;
        SearchPosition = std::max(from, Base);
        WindowReady = false;
        InDip = false;
        SearchOrigin = SearchPosition;
        MissedReferences = 0;
        std::lock_guard lock(StatusLock);
        Status.Synced = false;
    }

    [[nodiscard]] std::int64_t End() const {
        return Base + static_cast<std::int64_t>(Buffer.size());
    }
    [[nodiscard]] bool Holds(std::int64_t from, std::int64_t to) const {
        return from >= Base && to <= End();
    }
    [[nodiscard]] const TIqSample* At(std::int64_t index) const {
        return Buffer.data() + (index - Base);
    }

    void Push(std::span<const TIqSample> samples) {
        Buffer.reserve(Buffer.size() + samples.size());
        for (const auto& sample : samples) {
            // A NaN would poison every sum after it.
            const bool finite = std::isfinite(sample.real()) && std::isfinite(sample.imag());
            Buffer.push_back(finite ? sample : TIqSample{});
        }
        for (;;) {
            bool progressed = false;
            switch (State) {
            case TState::stSearch:
                progressed = Search();
                break;
            case TState::stAcquire:
                progressed = Acquire();
                break;
            case TState::stTrack:
                progressed = Track();
                break;
            }
            if (!progressed) {
                break;
            }
        }
        if (State != TState::stTrack && End() - SearchOrigin >= kNoSignalSamples) {
            std::lock_guard lock(StatusLock);
            Status.NoSignal = true;
        }
        Discard();
    }

    void Discard() {
        std::int64_t keep = 0;
        switch (State) {
        case TState::stSearch:
            keep = WindowReady ? SearchPosition - kPowerWindow : SearchPosition;
            break;
        case TState::stAcquire:
            keep = NullEnd - kOfdmNullLength;
            break;
        case TState::stTrack:
            keep = FrameStart - kOfdmGuard - kOfdmNullLength;
            break;
        }
        const std::int64_t drop = std::min(keep, End()) - Base;
        if (drop > kOfdmFrameLength / 2) {
            Buffer.erase(Buffer.begin(), Buffer.begin() + static_cast<std::ptrdiff_t>(drop));
            Base += drop;
        }
    }

    // Looks for the power dip of a null symbol; true when one was found.
    bool Search() {
        const std::int64_t end = End();
        if (!WindowReady) {
            if (end < SearchPosition + kPowerWindow) {
                return false;
            }
            WindowPower = 0.0;
            for (const TIqSample* p = At(SearchPosition); p != At(SearchPosition + kPowerWindow);
                 ++p) {
                WindowPower += static_cast<double>(std::norm(*p));
            }
            SearchPosition += kPowerWindow;
            LongTermPower = WindowPower / kPowerWindow;
            WindowReady = true;
        }
        bool found = false;
        while (SearchPosition < end && !found) {
            const double in = static_cast<double>(std::norm(*At(SearchPosition)));
            const double out = static_cast<double>(std::norm(*At(SearchPosition - kPowerWindow)));
            WindowPower = std::max(0.0, WindowPower + in - out);
            ++SearchPosition;
            const double mean = WindowPower / kPowerWindow;
            if (!InDip) {
                LongTermPower += (mean - LongTermPower) * kLongTermRate;
                if (LongTermPower > 1e-12 && mean < kDipLevel * LongTermPower) {
                    InDip = true;
                    DipStart = SearchPosition;
                    DipMinimum = mean;
                }
                continue;
            }
            DipMinimum = std::min(DipMinimum, mean);
            const std::int64_t length = SearchPosition - DipStart;
            if (mean > 0.5 * (DipMinimum + LongTermPower)) {
                InDip = false;
                if (length >= kShortestDip && length <= kLongestDip) {
                    // The window's middle crosses the null's end at the half level.
                    NullEnd = SearchPosition - kPowerWindow / 2;
                    found = true;
                }
            } else if (length > kLongestDip) {
                InDip = false;
            }
        }
        if (found) {
            State = TState::stAcquire;
        }
        return found;
    }

    // Phase of sample n of the stream under the carrier offset, in turns.
    [[nodiscard]] double StartTurns(std::int64_t index) const {
        const double turns = FrequencyOffset * static_cast<double>(index) / kDabSampleRate;
        return turns - std::floor(turns);
    }

    void PrepareRotation() {
        const double step = -kTwoPi * FrequencyOffset / kDabSampleRate;
        for (int i = 0; i < kOfdmFftSize; ++i) {
            Rotation[static_cast<std::size_t>(i)] = std::polar(1.f, static_cast<float>(step * i));
        }
    }

    // FFT of the window from sample `start`, the carrier offset and `dc` removed; carriers
    // -768..768 into `out`, read `shift` bins up.
    void Transform(std::int64_t start, TIqSample dc, int shift, TIqSample* out,
                   double fraction = 0.0) {
        const double turns = -StartTurns(start);
        const TIqSample first = std::polar(1.f, static_cast<float>(kTwoPi * turns));
        auto input = Fft.Input();
        const TIqSample* samples = At(start);
        for (int i = 0; i < kOfdmFftSize; ++i) {
            input[static_cast<std::size_t>(i)] =
                Mul(samples[i] - dc, Mul(first, Rotation[static_cast<std::size_t>(i)]));
        }
        Fft.Forward();
        const auto spectrum = Fft.Output();
        // A window taken `fraction` samples early turns carrier k by -k * fraction / 2048.
        const TIqSample slope =
            std::polar(1.f, static_cast<float>(kTwoPi * fraction / kOfdmFftSize));
        TIqSample turn =
            std::polar(1.f, static_cast<float>(-kTwoPi * fraction * kHalfCarriers / kOfdmFftSize));
        for (int k = -kHalfCarriers; k <= kHalfCarriers; ++k) {
            out[Slot(k)] = k == 0 ? TIqSample{} : Mul(spectrum[Bin(k + shift)], turn);
            turn = Mul(turn, slope);
        }
    }

    // The phase reference's pair correlation at an integer carrier shift, 0..1.
    [[nodiscard]] float PairCorrelation(std::span<const TIqSample> spectrum, int shift) const {
        const auto& pairs = ReferencePairs();
        TIqSample sum{};
        float magnitude = 0.f;
        for (int k = -kHalfCarriers; k < kHalfCarriers; ++k) {
            if (pairs[Slot(k)] == TIqSample{}) {
                continue;
            }
            const TIqSample a = spectrum[Bin(k + shift)];
            const TIqSample b = spectrum[Bin(k + 1 + shift)];
            const TIqSample product = MulConj(b, a);
            sum += Mul(product, pairs[Slot(k)]);
            magnitude += std::abs(product);
        }
        return magnitude > 0.f ? std::abs(sum) / magnitude : 0.f;
    }

    // Fractional carrier offset (Hz, within +-500) from the samples 2048 apart in [from, to).
    [[nodiscard]] double PrefixOffset(std::int64_t from, std::int64_t to, TIqSample dc) const {
        std::complex<double> sum{};
        const TIqSample* a = At(from);
        const TIqSample* b = At(from + kOfdmFftSize);
        TIqSample partial{};
        for (std::int64_t i = 0; i < to - from; ++i) {
            partial += MulConj(a[i] - dc, b[i] - dc);
            if ((i & 1023) == 1023) {
                sum += std::complex<double>(partial);
                partial = {};
            }
        }
        sum += std::complex<double>(partial);
        return -std::arg(sum) / kTwoPi * (kDabSampleRate / static_cast<double>(kOfdmFftSize));
    }

    // Channel from the phase reference in `Carriers`; returns where the FFT window should start
    // relative to the window used, so the most path energy lies within the guard interval.
    int PlaceWindow(std::vector<TIqSample>& channel) {
        const auto& reference = OfdmReferenceCarriers();
        auto input = Fft.Input();
        std::fill(input.begin(), input.end(), TIqSample{});
        for (int k = -kHalfCarriers; k <= kHalfCarriers; ++k) {
            channel[Slot(k)] = Carriers[Slot(k)] * std::conj(reference[Slot(k)]);
            input[Bin(k)] = channel[Slot(k)];
        }
        Fft.Inverse();
        const auto impulse = Fft.Output();
        std::array<float, kOfdmFftSize> energy{};
        for (int i = 0; i < kOfdmFftSize; ++i) {
            energy[static_cast<std::size_t>(i)] = std::norm(impulse[static_cast<std::size_t>(i)]);
        }
        // Energy of taps [m, m + kGuardSpan) for every start m, circularly.
        std::array<float, kOfdmFftSize> captured{};
        double sum = 0.0;
        for (int i = 0; i < kGuardSpan; ++i) {
            sum += energy[static_cast<std::size_t>(i)];
        }
        int best = 0;
        for (int m = 0; m < kOfdmFftSize; ++m) {
            captured[static_cast<std::size_t>(m)] = static_cast<float>(sum);
            if (captured[static_cast<std::size_t>(m)] > captured[static_cast<std::size_t>(best)]) {
                best = m;
            }
            sum += energy[static_cast<std::size_t>((m + kGuardSpan) % kOfdmFftSize)] -
                   energy[static_cast<std::size_t>(m)];
        }
        // The middle of the starts that capture nearly all the paths' energy: furthest from the
        // paths' edges. Most starts capture noise only, so the median is the noise's share.
        auto sorted = captured;
        std::nth_element(sorted.begin(), sorted.begin() + kOfdmFftSize / 2, sorted.end());
        const float floor = sorted[kOfdmFftSize / 2];
        const float top = captured[static_cast<std::size_t>(best)];
        const float level = floor + (top - floor) * kPlateauLevel;
        int left = 0;
        while (
            left < kGuardSpan &&
            captured[static_cast<std::size_t>((best - left - 1 + kOfdmFftSize) % kOfdmFftSize)] >=
                level) {
            ++left;
        }
        int right = 0;
        while (right < kGuardSpan &&
               captured[static_cast<std::size_t>((best + right + 1) % kOfdmFftSize)] >= level) {
            ++right;
        }
        int offset = best + (right - left) / 2;
        offset = ((offset % kOfdmFftSize) + kOfdmFftSize) % kOfdmFftSize;
        return offset >= kOfdmFftSize / 2 ? offset - kOfdmFftSize : offset;
    }

    // Checks a candidate null: carrier offset, phase reference and the first window position.
    bool Acquire() {
        const std::int64_t firstPrefix = NullEnd - kOfdmGuard;
        const std::int64_t last = NullEnd + kAcquireSymbols * kOfdmSymbolLength + 2 * kOfdmFftSize;
        if (!Holds(firstPrefix - kOfdmGuard, last)) {
            if (firstPrefix - kOfdmGuard < Base) {
                StartSearch(NullEnd + kOfdmNullLength);
                return true;
            }
            return false;
        }
        const double fraction =
            PrefixOffset(NullEnd, NullEnd + kAcquireSymbols * kOfdmSymbolLength, TIqSample{});
        FrequencyOffset = fraction;
        PrepareRotation();
        // The window in the middle of the first symbol's guard interval, as for a single path.
        std::int64_t start = NullEnd + kOfdmGuard / 2;
        // The integer offset: the whole spectrum searched for the reference's carrier pairs.
        Transform(start, TIqSample{}, 0, Carriers.data());
        const auto spectrum = Fft.Output();
        int bestShift = 0;
        float bestCorrelation = -1.f;
        for (int shift = -kIntegerSearch; shift <= kIntegerSearch; ++shift) {
            const float correlation = PairCorrelation(spectrum, shift);
            if (correlation > bestCorrelation) {
                bestCorrelation = correlation;
                bestShift = shift;
            }
        }
        if (bestCorrelation < kAcquireCorrelation) {
            State = TState::stSearch;
            return true;
        }
        FrequencyOffset = fraction + 1000.0 * bestShift;
        PrepareRotation();
        // Twice: the first window may straddle the null.
        for (int pass = 0; pass < 2; ++pass) {
            Transform(start, TIqSample{}, 0, Carriers.data());
            start += PlaceWindow(Channel);
            if (!Holds(start, start + kOfdmFftSize)) {
                StartSearch(NullEnd);
                return true;
            }
        }
        Transform(start, TIqSample{}, 0, Carriers.data());
        PlaceWindow(Channel);
        FrameStart = start;
        SampleRateKnown = false;
        MissedReferences = 0;
        ReferenceFound = true;
        ChannelFresh = true;
        Dc = {};
        State = TState::stTrack;
        {
            std::lock_guard lock(StatusLock);
            Status.NoSignal = false;
            Status.Synced = true;
            Status.FrequencyOffsetHz = static_cast<float>(FrequencyOffset);
        }
        return true;
    }

    // How many samples later the paths lie in the window of NextChannel than in that of
    // Channel: the peak of the two channels' cross-correlation, which every path adds to
    // coherently, refined between samples by a parabola.
    double PathShift() {
        auto input = Fft.Input();
        std::fill(input.begin(), input.end(), TIqSample{});
        for (int k = -kHalfCarriers; k <= kHalfCarriers; ++k) {
            input[Bin(k)] = MulConj(NextChannel[Slot(k)], Channel[Slot(k)]);
        }
        Fft.Inverse();
        const auto lags = Fft.Output();
        // C[k] = |H[k]|^2 e^(-j 2 pi k shift / 2048): the inverse transform peaks at shift.
        std::size_t peak = 0;
        float peakSize = -1.f;
        for (std::size_t i = 0; i < lags.size(); ++i) {
            const float size = std::norm(lags[i]);
            if (size > peakSize) {
                peakSize = size;
                peak = i;
            }
        }
        const float before = std::abs(lags[(peak + kOfdmFftSize - 1) % kOfdmFftSize]);
        const float at = std::abs(lags[peak]);
        const float after = std::abs(lags[(peak + 1) % kOfdmFftSize]);
        const float curve = before - 2.f * at + after;
        const double fraction = curve < 0.f ? 0.5 * (before - after) / curve : 0.0;
        double lag = static_cast<double>(peak) + fraction;
        if (lag >= kOfdmFftSize / 2) {
            lag -= kOfdmFftSize;
        }
        return lag;
    }

    [[nodiscard]] double SymbolStart(int symbol, double rateOffset) const {
        return static_cast<double>(FrameStart) + symbol * kOfdmSymbolLength * (1.0 + rateOffset);
    }

    // One frame: finds the next frame's phase reference, then demodulates this one.
    bool Track() {
        const double predicted =
            static_cast<double>(FrameStart) + kOfdmFrameLength * (1.0 + SampleRateOffset);
        auto next = static_cast<std::int64_t>(std::llround(predicted));
        if (!Holds(FrameStart - kOfdmGuard - kOfdmFftSize - kNullMargin, next + kOfdmFftSize * 2)) {
            if (FrameStart - kOfdmGuard - kOfdmFftSize - kNullMargin < Base) {
                StartSearch(FrameStart);
                return true;
            }
            return false;
        }
        // The next phase reference at the predicted place.
        Transform(next, Dc, 0, Carriers.data());
        const float correlation = PairCorrelation(Fft.Output(), 0);
        bool found = correlation >= kTrackCorrelation;
        double rateOffset = SampleRateOffset;
        if (found) {
            const int move = PlaceWindow(NextChannel);
            if (move != 0) {
                next += move;
                Transform(next, Dc, 0, Carriers.data());
                PlaceWindow(NextChannel);
            }
            // The exact spacing of the two references: their window starts plus how far the
            // paths moved within the windows between them.
            const double measured =
                (static_cast<double>(next - FrameStart) + PathShift()) / kOfdmFrameLength - 1.0;
            if (ChannelFresh && std::abs(measured) < kLargestSampleRateOffset) {
                // The clock drifts slowly; averaging calms the noise of weak signals.
                rateOffset = SampleRateKnown
                                 ? SampleRateOffset + kRateSmoothing * (measured - SampleRateOffset)
                                 : measured;
                SampleRateKnown = true;
            }
            MissedReferences = 0;
        } else {
            ++MissedReferences;
        }
        DemodulateFrame(rateOffset, found && ReferenceFound);
        SampleRateOffset = rateOffset;
        ReferenceFound = found;
        if (MissedReferences >= kMaxMissedReferences) {
            StartSearch(next - kOfdmNullLength);
            return true;
        }
        FrameStart = next;
        if (found) {
            std::swap(Channel, NextChannel);
        }
        ChannelFresh = found;
        return true;
    }

    void Differential() {
        const auto& logical = LogicalSlots();
        // Last symbol first: each product needs the raw carriers of the symbol before.
        for (int symbol = kOfdmSymbolsPerFrame - 1; symbol >= 1; --symbol) {
            const TIqSample* previous =
                &Symbols[static_cast<std::size_t>((symbol - 1) * kCarrierSlots)];
            TIqSample* current = &Symbols[static_cast<std::size_t>(symbol * kCarrierSlots)];
            // Differential products in place, and their common phase by the fourth power.
            TIqSample fourth{};
            for (std::size_t c = 0; c < kCarrierSlots; ++c) {
                const TIqSample product = MulConj(current[c], previous[c]);
                current[c] = product;
            }
            for (std::size_t c = 0; c < kCarrierSlots; ++c) {
                const TIqSample square = Mul(current[c], current[c]);
                const float size = std::norm(current[c]);
                if (size > 0.f) {
                    fourth += Mul(square, square) / size;
                }
            }
            // Garbage of huge size can overflow the sum; then leave the phase alone.
            const bool finite = std::isfinite(fourth.real()) && std::isfinite(fourth.imag());
            const TIqSample derotate =
                finite ? std::polar(1.f, -std::arg(-fourth) / 4.f) : TIqSample{1.f, 0.f};
            TSoftBit* bits =
                symbol <= kFicSymbols
                    ? Frame.Fic.data() + (symbol - 1) * kOfdmBitsPerSymbol
                    : Frame.Msc.data() + (symbol - 1 - kFicSymbols) * kOfdmBitsPerSymbol;
            for (std::size_t n = 0; n < kOfdmCarriers; ++n) {
                const std::size_t c = logical[n];
                const TIqSample decision = Mul(current[c], derotate) * Weights[c];
                bits[n] = ToSoft(decision.real());
                bits[n + kOfdmCarriers] = ToSoft(decision.imag());
            }
        }
    }

    // Removes the noise of a channel estimate outside the taps where paths can lie: the
    // window keeps them within the guard interval's span, plus a margin for the taps' tails.
    void SmoothChannel() {
        auto input = Fft.Input();
        std::fill(input.begin(), input.end(), TIqSample{});
        for (int k = -kHalfCarriers; k <= kHalfCarriers; ++k) {
            input[Bin(k)] = k == 0 ? TIqSample{} : Estimate[Slot(k)];
        }
        Fft.Inverse();
        const auto taps = Fft.Output();
        for (int i = 0; i < kOfdmFftSize; ++i) {
            const bool kept = i < kGuardSpan + kTapMargin || i >= kOfdmFftSize - kTapMargin;
            input[static_cast<std::size_t>(i)] =
                kept ? taps[static_cast<std::size_t>(i)] / static_cast<float>(kOfdmFftSize)
                     : TIqSample{};
        }
        Fft.Forward();
        const auto smooth = Fft.Output();
        for (int k = -kHalfCarriers; k <= kHalfCarriers; ++k) {
            Estimate[Slot(k)] = k == 0 ? TIqSample{} : smooth[Bin(k)];
        }
    }

    // The data decided against a channel estimate rather than against the previous symbol,
    // whose noise would count twice. Random data leaves a carrier's phase at one symbol
    // independent of the one before, so each bit's likelihood comes from the phase
    // probabilities of the two symbols it joins, with no trellis. The first pass measures the
    // channel at the phase reference only and then from every symbol, weighted by how sure
    // its phase was; the second pass decides against that.
    bool Coherent(float sigma2) {
        const auto& reference = OfdmReferenceCarriers();
        constexpr float kKeptShare = static_cast<float>(kGuardSpan + 2 * kTapMargin) / kOfdmFftSize;
        for (std::size_t c = 0; c < kCarrierSlots; ++c) {
            Estimate[c] = MulConj(Symbols[c], reference[c]);
            Accumulated[c] = Estimate[c];
            AccumulatedWeight[c] = 1.f;
        }
        SmoothChannel();
        std::fill(ChannelNoise.begin(), ChannelNoise.end(), sigma2 * kKeptShare);
        CoherentPass(sigma2, false);
        for (std::size_t c = 0; c < kCarrierSlots; ++c) {
            // The phase from the decisions, the size from the carrier's power: decisions
            // taken from a carrier's own noise would make a faded carrier look strong.
            const float size = std::abs(Accumulated[c]);
            const float power = std::max(Power[c] - sigma2, 1e-3f * sigma2);
            Estimate[c] = size > 0.f ? Accumulated[c] * (std::sqrt(power) / size) : TIqSample{};
            ChannelNoise[c] = sigma2 * kKeptShare / AccumulatedWeight[c];
        }
        SmoothChannel();
        return CoherentPass(sigma2, true) < kStillResidual;
    }

    // Returns the mean distance of the decisions from their points, against the noise.
    //
    // With the phase probabilities P of the symbol before and Q of this one, the step
    // between them is d quarters with probability sum_m P(m) Q(m + d). Through the 4-point
    // DFT that needs only each symbol's expected phase e = sum_m P(m) j^m: with
    // w = e_before conj(e_now), the real bit's ratio is (1 + x) / (1 - x) for x = Re w + Im w,
    // the imaginary bit's for x = Re w - Im w.
    double CoherentPass(float sigma2, bool decide) {
        const auto& reference = OfdmReferenceCarriers();
        double expectedResidual = 0.0;
        for (std::size_t c = 0; c < kCarrierSlots; ++c) {
            // A received carrier times this is the channel's power times the data's phase.
            Gains[c] =
                std::conj(Mul(reference[c], Estimate[c])) * (2.f / (sigma2 + ChannelNoise[c]));
            expectedResidual += sigma2 + ChannelNoise[c] + kResidualFloor * std::norm(Estimate[c]);
        }
        // The phase reference is phase 0 for certain.
        std::fill(Expected.begin(), Expected.end(), TIqSample{1.f, 0.f});
        const auto& logical = LogicalSlots();
        double commonPhase = 0.0;
        double residual = 0.0;
        for (int symbol = 1; symbol < kOfdmSymbolsPerFrame; ++symbol) {
            const TIqSample* current = &Symbols[static_cast<std::size_t>(symbol * kCarrierSlots)];
            // The symbol's own turn of pi/4 plus what is left of the carrier offset: the
            // latter from the fourth power, taken nearest the previous symbol's.
            const TIqSample step =
                std::polar(1.f, static_cast<float>(-symbol * std::numbers::pi / 4.0));
            TIqSample fourth{};
            for (std::size_t c = 0; c < kCarrierSlots; ++c) {
                const TIqSample u = Mul(Mul(current[c], Gains[c]), step);
                Products[c] = u;
                const TIqSample square = Mul(u, u);
                fourth += Mul(square, square) / (std::norm(u) + 1e-30f);
            }
            if (std::isfinite(fourth.real()) && std::isfinite(fourth.imag()) &&
                fourth != TIqSample{}) {
                const double estimate = std::arg(fourth) / 4.0;
                const double quarter = std::numbers::pi / 2.0;
                commonPhase = estimate + quarter * std::round((commonPhase - estimate) / quarter);
            }
            const TIqSample derotate = std::polar(1.f, static_cast<float>(-commonPhase));
            const TIqSample back = std::conj(Mul(step, derotate));
            // Log probabilities of the phases 0, 1, 2, 3 quarters are a, b, -a, -b; the
            // expected phase is (sinh a + j sinh b) / (cosh a + cosh b). Plain float arrays,
            // so the loop vectorises.
            float* __restrict metricA = MetricA.data();
            float* __restrict metricB = MetricB.data();
            for (std::size_t c = 0; c < kCarrierSlots; ++c) {
                const TIqSample v = Mul(Products[c], derotate);
                metricA[c] = v.real();
                metricB[c] = v.imag();
            }
            for (std::size_t c = 0; c < kCarrierSlots; ++c) {
                const float ea =
                    FastExp(std::min(std::max(metricA[c], -kLargestMetric), kLargestMetric));
                const float eb =
                    FastExp(std::min(std::max(metricB[c], -kLargestMetric), kLargestMetric));
                const float ia = 1.f / ea;
                const float ib = 1.f / eb;
                const float total = 1.f / (ea + ia + eb + ib);
                metricA[c] = (ea - ia) * total;
                metricB[c] = (eb - ib) * total;
            }
            if (decide) {
                for (std::size_t c = 0; c < kCarrierSlots; ++c) {
                    const TIqSample w = MulConj(Expected[c], TIqSample(metricA[c], metricB[c]));
                    RealLlr[c] = Atanh2(w.real() + w.imag());
                    ImagLlr[c] = Atanh2(w.real() - w.imag());
                }
                // How far the carriers lie from the channel turned to their decisions; every
                // few symbols tell that well enough.
                if (symbol % kResidualEvery == 0) {
                    float sum = 0.f;
                    for (std::size_t c = 0; c < kCarrierSlots; ++c) {
                        const TIqSample seen = MulConj(current[c], Mul(reference[c], back));
                        const bool realWins = std::abs(metricA[c]) >= std::abs(metricB[c]);
                        const float sign = (realWins ? metricA[c] : metricB[c]) >= 0.f ? 1.f : -1.f;
                        const TIqSample point =
                            realWins ? TIqSample(sign, 0.f) : TIqSample(0.f, sign);
                        sum += std::norm(seen - Mul(Estimate[c], point));
                    }
                    residual += static_cast<double>(sum) * kResidualEvery;
                }
            } else {
                for (std::size_t c = 0; c < kCarrierSlots; ++c) {
                    const TIqSample now(metricA[c], metricB[c]);
                    Accumulated[c] += MulConj(current[c], Mul(Mul(reference[c], back), now));
                    AccumulatedWeight[c] += std::norm(now);
                }
            }
            for (std::size_t c = 0; c < kCarrierSlots; ++c) {
                Expected[c] = TIqSample(metricA[c], metricB[c]);
            }
            if (decide) {
                TSoftBit* bits =
                    symbol <= kFicSymbols
                        ? Frame.Fic.data() + (symbol - 1) * kOfdmBitsPerSymbol
                        : Frame.Msc.data() + (symbol - 1 - kFicSymbols) * kOfdmBitsPerSymbol;
                for (std::size_t n = 0; n < kOfdmCarriers; ++n) {
                    const std::size_t c = logical[n];
                    bits[n] = ToSoft(RealLlr[c] * kSoftScale);
                    bits[n + kOfdmCarriers] = ToSoft(ImagLlr[c] * kSoftScale);
                }
            }
        }
        return expectedResidual > 0.0 ? residual / (expectedResidual * (kOfdmSymbolsPerFrame - 1))
                                      : 0.0;
    }

    void DemodulateFrame(double rateOffset, bool emit) {
        // The stick's DC offset over this frame, removed before the carrier offset spreads it.
        std::complex<double> dcSum{};
        {
            const TIqSample* p = At(FrameStart);
            TIqSample partial{};
            for (std::int64_t i = 0; i < kOfdmFrameLength - kOfdmFftSize; ++i) {
                partial += p[i];
                if ((i & 4095) == 4095) {
                    dcSum += std::complex<double>(partial);
                    partial = {};
                }
            }
            dcSum += std::complex<double>(partial);
        }
        const TIqSample dc(dcSum / static_cast<double>(kOfdmFrameLength - kOfdmFftSize));
        Dc = dc;

        // Fine carrier offset from this frame's guard intervals.
        std::complex<double> prefix{};
        for (int symbol = 0; symbol < kOfdmSymbolsPerFrame; ++symbol) {
            const auto start =
                static_cast<std::int64_t>(std::llround(SymbolStart(symbol, rateOffset)));
            const TIqSample* a = At(start - kOfdmGuard);
            const TIqSample* b = a + kOfdmFftSize;
            TIqSample partial{};
            for (int i = 0; i < 2 * kOfdmGuard; ++i) {
                partial += MulConj(a[i] - dc, b[i] - dc);
            }
            prefix += std::complex<double>(partial);
        }
        if (std::abs(prefix) > 0.0) {
            const double fraction =
                -std::arg(prefix) / kTwoPi * (kDabSampleRate / static_cast<double>(kOfdmFftSize));
            FrequencyOffset += WrapHalf((fraction - FrequencyOffset) / 1000.0) * 1000.0;
        }
        PrepareRotation();

        // Noise per carrier from the null symbol before the phase reference.
        Transform(FrameStart - kOfdmGuard - kOfdmFftSize - kNullMargin, dc, 0, Carriers.data());
        double noise = 0.0;
        for (int k = -kHalfCarriers; k <= kHalfCarriers; ++k) {
            noise += static_cast<double>(std::norm(Carriers[Slot(k)]));
        }
        noise /= kOfdmCarriers;
        {
            // Identification carriers in the null stand out; leave them out.
            double quiet = 0.0;
            int count = 0;
            for (int k = -kHalfCarriers; k <= kHalfCarriers; ++k) {
                const double power = std::norm(Carriers[Slot(k)]);
                if (k != 0 && power < 8.0 * noise) {
                    quiet += power;
                    ++count;
                }
            }
            if (count > 0) {
                noise = quiet / count;
            }
        }
        const auto sigma2 = static_cast<float>(std::max(noise, 1e-20));

        for (int symbol = 0; symbol < kOfdmSymbolsPerFrame; ++symbol) {
            const double exact = SymbolStart(symbol, rateOffset);
            const auto start = static_cast<std::int64_t>(std::llround(exact));
            Transform(start, dc, 0, &Symbols[static_cast<std::size_t>(symbol * kCarrierSlots)],
                      exact - static_cast<double>(start));
        }

        // Channel power per carrier over the frame: signal plus noise.
        std::fill(Power.begin(), Power.end(), 0.f);
        for (int symbol = 0; symbol < kOfdmSymbolsPerFrame; ++symbol) {
            const TIqSample* row = &Symbols[static_cast<std::size_t>(symbol * kCarrierSlots)];
            for (std::size_t c = 0; c < kCarrierSlots; ++c) {
                Power[c] += std::norm(row[c]);
            }
        }
        double total = 0.0;
        for (std::size_t c = 0; c < kCarrierSlots; ++c) {
            Power[c] /= kOfdmSymbolsPerFrame;
            total += Power[c];
            // The log likelihood ratio of a differential decision: the product of two noisy
            // carriers has noise from both, which weighs faded carriers down.
            const float signal = std::max(Power[c] - sigma2, 1e-3f * sigma2);
            Weights[c] = kSoftScale * 2.f * std::numbers::sqrt2_v<float> /
                         (sigma2 * (2.f + sigma2 / signal));
        }
        const double signalPower = std::max(total / kOfdmCarriers - sigma2, 1e-30);
        Snr = static_cast<float>(10.0 * std::log10(signalPower / sigma2));

        // Deciding against a channel estimate gains about a decibel where errors are many
        // and costs twice the time; a strong signal needs no more than the previous symbol.
        // A channel that changes within the frame (a moving receiver or reflector) defeats
        // the frame-wide estimate: then, too, the previous symbol is the reference.
        if (Snr >= kCoherentBelowSnr || !Coherent(sigma2)) {
            Differential();
        }
        {
            std::lock_guard lock(StatusLock);
            Status.Synced = true;
            Status.SnrDb = Snr;
            Status.FrequencyOffsetHz = static_cast<float>(FrequencyOffset);
            Status.SampleRateOffsetPpm = static_cast<float>(rateOffset * 1e6);
            if (emit) {
                ++Status.Frames;
            }
        }
        if (emit) {
            Handler(Frame);
        }
    }
};

TOfdmDemodulator::TOfdmDemodulator(TFrameHandler handler)
    : FImpl(std::make_unique<TImpl>(std::move(handler))) {}

TOfdmDemodulator::~TOfdmDemodulator() = default;

void TOfdmDemodulator::Push(std::span<const TIqSample> samples) {
    FImpl->Push(samples);
}

void TOfdmDemodulator::Reset() {
    FImpl->ResetState();
}

TOfdmStatus TOfdmDemodulator::Status() const {
    std::lock_guard lock(FImpl->StatusLock);
    return FImpl->Status;
}
