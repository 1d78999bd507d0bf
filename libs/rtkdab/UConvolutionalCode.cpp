#include "rtkdab/UConvolutionalCode.h"

#include <algorithm>
#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The generators as masks over the register: bit 0 is the newest input, bit 6 the oldest.
constexpr std::array<unsigned, 4> kGeneratorTaps = {0x6D, 0x4F, 0x53, 0x6D};

constexpr int kStates = 64;

unsigned CodeOutput(unsigned reg, int generator) {
    return static_cast<unsigned>(
        std::popcount(reg & kGeneratorTaps[static_cast<std::size_t>(generator)]) & 1);
}

// For butterfly j (old states j and j + 32, new states 2j and 2j + 1), whether generator k
// emits a 1 on the transition j -> 2j; the other three transitions follow by symmetry, as every
// generator taps both the newest and the oldest bit.
struct TBranchSigns {
    alignas(16) std::array<std::array<std::int16_t, 32>, 4> Mask{};
    TBranchSigns() {
        for (int k = 0; k < 4; ++k) {
            for (unsigned j = 0; j < 32; ++j) {
                Mask[static_cast<std::size_t>(k)][j] =
                    static_cast<std::int16_t>(CodeOutput(j << 1, k) != 0 ? -1 : 0);
            }
        }
    }
};

const TBranchSigns& BranchSigns() {
    static const TBranchSigns signs;
    return signs;
}

// Metrics are correlations (larger is better). The unreachable start states begin this far
// below state 0; saturating arithmetic and renormalisation keep every value in int16.
constexpr std::int16_t kUnreachable = -12000;

#if defined(__SSE2__)

void Forward(std::span<const TSoftBit> soft, std::span<std::uint64_t> decisions) {
    const auto& signs = BranchSigns();
    __m128i metric[8];
    metric[0] = _mm_set_epi16(kUnreachable, kUnreachable, kUnreachable, kUnreachable, kUnreachable,
                              kUnreachable, kUnreachable, 0);
    for (int v = 1; v < 8; ++v) {
        metric[v] = _mm_set1_epi16(kUnreachable);
    }
    __m128i mask[4][4];
    for (int k = 0; k < 4; ++k) {
        for (int g = 0; g < 4; ++g) {
            mask[k][g] = _mm_load_si128(reinterpret_cast<const __m128i*>(
                signs.Mask[static_cast<std::size_t>(k)].data() + 8 * g));
        }
    }
    const std::size_t steps = decisions.size();
    for (std::size_t t = 0; t < steps; ++t) {
        const TSoftBit* s = soft.data() + 4 * t;
        const __m128i s0 = _mm_set1_epi16(s[0]);
        const __m128i s1 = _mm_set1_epi16(s[1]);
        const __m128i s2 = _mm_set1_epi16(s[2]);
        const __m128i s3 = _mm_set1_epi16(s[3]);
        __m128i next[8];
        std::uint64_t decided = 0;
        for (int g = 0; g < 4; ++g) {
            // (s ^ m) - m negates s where the expected bit is 1.
            __m128i bm = _mm_sub_epi16(_mm_xor_si128(s0, mask[0][g]), mask[0][g]);
            bm = _mm_add_epi16(bm, _mm_sub_epi16(_mm_xor_si128(s1, mask[1][g]), mask[1][g]));
            bm = _mm_add_epi16(bm, _mm_sub_epi16(_mm_xor_si128(s2, mask[2][g]), mask[2][g]));
            bm = _mm_add_epi16(bm, _mm_sub_epi16(_mm_xor_si128(s3, mask[3][g]), mask[3][g]));
            const __m128i low = metric[g];
            const __m128i high = metric[g + 4];
            const __m128i a0 = _mm_adds_epi16(low, bm);
            const __m128i b0 = _mm_subs_epi16(high, bm);
            const __m128i a1 = _mm_subs_epi16(low, bm);
            const __m128i b1 = _mm_adds_epi16(high, bm);
            const __m128i n0 = _mm_max_epi16(a0, b0);
            const __m128i n1 = _mm_max_epi16(a1, b1);
            const __m128i d0 = _mm_cmpgt_epi16(b0, a0);
            const __m128i d1 = _mm_cmpgt_epi16(b1, a1);
            next[2 * g] = _mm_unpacklo_epi16(n0, n1);
            next[2 * g + 1] = _mm_unpackhi_epi16(n0, n1);
            const __m128i d =
                _mm_packs_epi16(_mm_unpacklo_epi16(d0, d1), _mm_unpackhi_epi16(d0, d1));
            decided |= static_cast<std::uint64_t>(static_cast<std::uint16_t>(_mm_movemask_epi8(d)))
                       << (16 * g);
        }
        decisions[t] = decided;
        const __m128i base = _mm_set1_epi16(static_cast<std::int16_t>(_mm_cvtsi128_si32(next[0])));
        for (int v = 0; v < 8; ++v) {
            metric[v] = _mm_subs_epi16(next[v], base);
        }
    }
}

#else

void Forward(std::span<const TSoftBit> soft, std::span<std::uint64_t> decisions) {
    const auto& signs = BranchSigns();
    std::array<std::int32_t, kStates> metric;
    metric.fill(kUnreachable);
    metric[0] = 0;
    std::array<std::int32_t, kStates> next{};
    const std::size_t steps = decisions.size();
    for (std::size_t t = 0; t < steps; ++t) {
        const TSoftBit* s = soft.data() + 4 * t;
        std::uint64_t decided = 0;
        for (std::size_t j = 0; j < 32; ++j) {
            std::int32_t bm = 0;
            for (std::size_t k = 0; k < 4; ++k) {
                bm += signs.Mask[k][j] != 0 ? -s[k] : s[k];
            }
            const std::int32_t a0 = metric[j] + bm;
            const std::int32_t b0 = metric[j + 32] - bm;
            const std::int32_t a1 = metric[j] - bm;
            const std::int32_t b1 = metric[j + 32] + bm;
            next[2 * j] = std::max(a0, b0);
            next[2 * j + 1] = std::max(a1, b1);
            decided |= static_cast<std::uint64_t>(b0 > a0) << (2 * j);
            decided |= static_cast<std::uint64_t>(b1 > a1) << (2 * j + 1);
        }
        decisions[t] = decided;
        for (std::size_t v = 0; v < kStates; ++v) {
            metric[v] = next[v] - next[0];
        }
    }
}

#endif

} // namespace

std::vector<std::uint8_t> ConvolutionalEncode(std::span<const std::uint8_t> bits) {
    std::vector<std::uint8_t> out;
    out.reserve(kCodeRate * (bits.size() + kCodeMemory));
    unsigned state = 0;
    const auto push = [&](unsigned bit) {
        const unsigned reg = (state << 1) | bit;
        for (int k = 0; k < kCodeRate; ++k) {
            out.push_back(static_cast<std::uint8_t>(CodeOutput(reg, k)));
        }
        state = reg & (kStates - 1);
    };
    for (const auto bit : bits) {
        push(bit & 1U);
    }
    for (int i = 0; i < kCodeMemory; ++i) {
        push(0);
    }
    return out;
}

std::vector<std::uint32_t> PunctureMap(const TPuncturePlan& plan) {
    std::vector<std::uint32_t> map;
    map.reserve(static_cast<std::size_t>(plan.CodedBits()));
    std::uint32_t at = 0;
    for (const auto& part : plan.Parts) {
        if (part.Blocks <= 0) {
            continue;
        }
        const std::uint32_t vector = PunctureVector(part.Pi);
        for (int i = 0; i < part.Blocks * kBlockCodedBits; ++i, ++at) {
            if (((vector >> (kPunctureVectorBits - 1 - i % kPunctureVectorBits)) & 1U) != 0) {
                map.push_back(at);
            }
        }
    }
    for (int i = 0; i < kTailCodedBits; ++i, ++at) {
        if (((kTailPuncture >> (kTailCodedBits - 1 - i)) & 1U) != 0) {
            map.push_back(at);
        }
    }
    return map;
}

std::vector<std::uint8_t> Puncture(const TPuncturePlan& plan,
                                   std::span<const std::uint8_t> mother) {
    const auto map = PunctureMap(plan);
    std::vector<std::uint8_t> out;
    out.reserve(map.size() + static_cast<std::size_t>(plan.PaddingBits));
    for (const auto index : map) {
        out.push_back(index < mother.size() ? mother[index] : 0);
    }
    out.resize(out.size() + static_cast<std::size_t>(plan.PaddingBits), 0);
    return out;
}

void TViterbiDecoder::Decode(std::span<const TSoftBit> soft, std::span<std::uint8_t> bits) {
    const std::size_t steps = bits.size() + kCodeMemory;
    if (soft.size() < kCodeRate * steps) {
        std::fill(bits.begin(), bits.end(), 0);
        return;
    }
    FDecisions.resize(steps);
    Forward(soft, FDecisions);
    // The tail brings the encoder back to state 0.
    unsigned state = 0;
    for (std::size_t t = steps; t-- > 0;) {
        if (t < bits.size()) {
            bits[t] = static_cast<std::uint8_t>(state & 1U);
        }
        const unsigned from = static_cast<unsigned>((FDecisions[t] >> state) & 1U);
        state = (state >> 1) | (from << 5);
    }
}
