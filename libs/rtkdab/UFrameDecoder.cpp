#include "rtkdab/UFrameDecoder.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <vector>

#include "core/UCrc.h"
#include "rtkdab/UConvolutionalCode.h"
#include "rtkdab/UDabTables.h"
#include "rtkdab/UEtiParser.h"
#include "rtkdab/UEtiWriter.h"

namespace {

constexpr std::size_t kFibBytes = 32;
constexpr std::size_t kFibDataBytes = 30;
constexpr std::size_t kFicBytes = kFibsPerCif * kFibBytes;
constexpr int kSubChannelIds = 64;
// A sub-channel that FIG 0/1 has not named for this many CIFs with good FIBs (10 s) has left
// the ensemble.
constexpr std::uint64_t kForgetAfterCifs = 417;

// A sub-channel the FIC has described, and since which CIF its organisation holds.
struct TKnownSubChannel {
    TSubChannelOrg Org;
    TSubChannelCoding Coding;
    std::uint64_t Since = 0;
    std::uint64_t LastNamed = 0;    // in CIFs with good FIBs
    std::vector<std::uint32_t> Map; // built when first decoded
    std::vector<std::uint8_t> Data; // the newest decoded frame
};

// Packs bits (one per byte) into bytes and removes the energy dispersal.
void PackDescrambled(std::span<const std::uint8_t> bits, std::span<std::uint8_t> bytes) {
    const auto prbs = EnergyDispersalBytes();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const auto* b = bits.data() + 8 * i;
        const unsigned byte = (b[0] << 7) | (b[1] << 6) | (b[2] << 5) | (b[3] << 4) | (b[4] << 3) |
                              (b[5] << 2) | (b[6] << 1) | b[7];
        bytes[i] = static_cast<std::uint8_t>(byte ^ prbs[i]);
    }
}

} // namespace

struct TFrameDecoder::TImpl {
    explicit TImpl(TEtiHandler handler) : Handler(std::move(handler)) {}

    void DecodeCif(std::span<const TSoftBit> fic, std::span<const TSoftBit> msc);
    void DecodeFic(std::span<const TSoftBit> fic);
    void ParseFib(std::span<const std::uint8_t> fib);
    void ParseFig0Ext1(std::span<const std::uint8_t> body);
    void Learn(const TSubChannelOrg& org);
    void DecodeSubChannel(TKnownSubChannel& sub);
    void EmitFrame(std::span<const TKnownSubChannel* const> subs);
    [[nodiscard]] bool IsWanted(std::uint8_t id) const { return !Wanted || Wanted->contains(id); }

    TEtiHandler Handler;
    std::optional<std::set<std::uint8_t>> Wanted;
    TViterbiDecoder Viterbi;
    const std::vector<std::uint32_t> FicMap = PunctureMap(FicPuncturePlan());
    std::vector<TSoftBit> Mother;
    std::vector<std::uint8_t> Bits;
    std::array<std::uint8_t, kFicBytes> Fic{};
    std::array<std::optional<TKnownSubChannel>, kSubChannelIds> Known;
    // The last 16 CIFs of the MSC, by CIF number % 16: time de-interleaving reads across them.
    std::array<std::vector<TSoftBit>, kTimeInterleaveDepth> History;
    std::uint64_t CifCount = 0;
    std::uint8_t Fct = 0;
    std::uint64_t GoodFicCifs = 0; // CIFs with at least one good FIB
    std::vector<TEtiSubChannel> Streams;
    std::array<std::uint8_t, kEtiFrameSize> Frame{};
    std::atomic<std::uint64_t> Cifs{0};
    std::atomic<std::uint64_t> Fibs{0};
    std::atomic<std::uint64_t> FibCrcErrors{0};
};

void TFrameDecoder::TImpl::DecodeCif(std::span<const TSoftBit> fic, std::span<const TSoftBit> msc) {
    DecodeFic(fic);
    const std::uint64_t now = CifCount++;
    auto& slot = History[now % kTimeInterleaveDepth];
    slot.assign(msc.begin(), msc.end());

    std::vector<const TKnownSubChannel*> ready;
    for (std::size_t id = 0; id < Known.size(); ++id) {
        auto& sub = Known[id];
        if (sub && IsWanted(static_cast<std::uint8_t>(id)) &&
            CifCount - sub->Since >= kTimeInterleaveDepth) {
            DecodeSubChannel(*sub);
            ready.push_back(&*sub);
        }
    }
    std::sort(ready.begin(), ready.end(),
              [](const auto* a, const auto* b) { return a->Org.StartCu < b->Org.StartCu; });
    EmitFrame(ready);
    ++Cifs;
}

void TFrameDecoder::TImpl::DecodeFic(std::span<const TSoftBit> fic) {
    Mother.assign(kCodeRate * (kFibsPerCif * kFibBytes * 8 + kCodeMemory), 0);
    for (std::size_t i = 0; i < FicMap.size(); ++i) {
        Mother[FicMap[i]] = fic[i];
    }
    Bits.resize(kFicBytes * 8);
    Viterbi.Decode(Mother, Bits);
    PackDescrambled(Bits, Fic);
    bool anyGood = false;
    for (std::size_t fib = 0; fib < kFibsPerCif; ++fib) {
        const auto bytes = std::span<const std::uint8_t>(Fic).subspan(fib * kFibBytes, kFibBytes);
        ++Fibs;
        if (!kCrc16Ccitt.Check(bytes)) {
            ++FibCrcErrors;
            continue;
        }
        if (!anyGood) {
            anyGood = true;
            ++GoodFicCifs;
        }
        ParseFib(bytes.first(kFibDataBytes));
    }
    for (auto& known : Known) {
        if (known && GoodFicCifs - known->LastNamed > kForgetAfterCifs) {
            known.reset();
        }
    }
}

void TFrameDecoder::TImpl::ParseFib(std::span<const std::uint8_t> fib) {
    std::size_t pos = 0;
    while (pos < fib.size() && fib[pos] != 0xFF) {
        const unsigned type = fib[pos] >> 5;
        const std::size_t length = fib[pos] & 0x1F;
        if (pos + 1 + length > fib.size()) {
            return;
        }
        const auto body = fib.subspan(pos + 1, length);
        // FIG 0: C/N, OE, P/D, extension. Only this ensemble's current organisation counts.
        if (type == 0 && !body.empty() && (body[0] & 0x1F) == 1 && (body[0] & 0xC0) == 0) {
            ParseFig0Ext1(body.subspan(1));
        }
        pos += 1 + length;
    }
}

void TFrameDecoder::TImpl::ParseFig0Ext1(std::span<const std::uint8_t> body) {
    std::size_t i = 0;
    while (i + 3 <= body.size()) {
        TSubChannelOrg org;
        org.Id = static_cast<std::uint8_t>(body[i] >> 2);
        org.StartCu = static_cast<std::uint16_t>(((body[i] & 3) << 8) | body[i + 1]);
        const std::uint8_t form = body[i + 2];
        if ((form & 0x80) == 0) {
            i += 3;
            // Table switch 1 names a table this system does not know.
            if ((form & 0x40) != 0) {
                continue;
            }
            org.UepIndex = form & 0x3F;
            org.SizeCu = UepProfiles()[org.UepIndex].SizeCu;
        } else {
            if (i + 4 > body.size()) {
                return;
            }
            org.LongForm = true;
            org.Option = static_cast<std::uint8_t>((form >> 4) & 7);
            org.Level = static_cast<std::uint8_t>((form >> 2) & 3);
            org.SizeCu = static_cast<std::uint16_t>(((form & 3) << 8) | body[i + 3]);
            i += 4;
        }
        Learn(org);
    }
}

void TFrameDecoder::TImpl::Learn(const TSubChannelOrg& org) {
    if (org.SizeCu == 0 || org.StartCu + org.SizeCu > kCifCus) {
        return;
    }
    auto& known = Known[org.Id];
    if (known && known->Org == org) {
        known->LastNamed = GoodFicCifs;
        return;
    }
    const auto coding = SubChannelCoding(org);
    if (!coding) {
        return;
    }
    // A sub-channel heard of for the first time is taken to have been there all along; one
    // whose organisation changes starts afresh with this CIF.
    const std::uint64_t since = known ? CifCount : 0;
    known = TKnownSubChannel{org, *coding, since, GoodFicCifs, {}, {}};
}

void TFrameDecoder::TImpl::DecodeSubChannel(TKnownSubChannel& sub) {
    if (sub.Map.empty()) {
        sub.Map = PunctureMap(sub.Coding.Plan);
    }
    const std::size_t infoBits = static_cast<std::size_t>(sub.Coding.Plan.InfoBits());
    Mother.assign(kCodeRate * (infoBits + kCodeMemory), 0);
    // Bit i of the frame that completes now was sent delay(i % 16) CIFs after it was coded,
    // i.e. in CIF now - 15 + delay.
    const std::uint64_t now = CifCount - 1;
    std::array<const TSoftBit*, kTimeInterleaveDepth> from{};
    const std::size_t start = static_cast<std::size_t>(sub.Org.StartCu) * kCuBits;
    for (std::size_t k = 0; k < from.size(); ++k) {
        const std::uint64_t cif = now + 1 + kTimeInterleaveDelay[k];
        from[k] = History[cif % kTimeInterleaveDepth].data() + start;
    }
    const std::size_t count = sub.Map.size();
    for (std::size_t i = 0; i < count; ++i) {
        Mother[sub.Map[i]] = from[i % kTimeInterleaveDepth][i];
    }
    Bits.resize(infoBits);
    Viterbi.Decode(Mother, Bits);
    sub.Data.resize(infoBits / 8);
    PackDescrambled(Bits, sub.Data);
}

void TFrameDecoder::TImpl::EmitFrame(std::span<const TKnownSubChannel* const> subs) {
    Streams.clear();
    for (const auto* sub : subs) {
        Streams.push_back({sub->Org.Id, sub->Org.StartCu, EtiTpl(sub->Org),
                           static_cast<std::uint16_t>(sub->Data.size() / 8), sub->Data});
    }
    // Only overlapping sub-channels of hostile FIBs can ask for more than the frame holds;
    // the writer leaves out what does not fit.
    WriteEtiFrame(Fct, Fic, Streams, std::span<std::uint8_t, kEtiFrameSize>(Frame));
    Fct = static_cast<std::uint8_t>((Fct + 1) % 250);
    if (Handler) {
        Handler(Frame);
    }
}

TFrameDecoder::TFrameDecoder(TEtiHandler handler)
    : FImpl(std::make_unique<TImpl>(std::move(handler))) {}

TFrameDecoder::~TFrameDecoder() = default;

void TFrameDecoder::Decode(const TFrameBits& bits) {
    if (bits.Fic.size() != static_cast<std::size_t>(kFicBitsPerFrame) ||
        bits.Msc.size() != static_cast<std::size_t>(kMscBitsPerFrame)) {
        return;
    }
    for (std::size_t c = 0; c < kCifsPerFrame; ++c) {
        FImpl->DecodeCif(std::span(bits.Fic).subspan(c * kFicBitsPerCif, kFicBitsPerCif),
                         std::span(bits.Msc).subspan(c * kCifBits, kCifBits));
    }
}

void TFrameDecoder::SetSubChannels(std::optional<std::set<std::uint8_t>> wanted) {
    FImpl->Wanted = std::move(wanted);
}

void TFrameDecoder::Reset() {
    for (auto& known : FImpl->Known) {
        known.reset();
    }
    FImpl->GoodFicCifs = 0;
    FImpl->CifCount = 0;
    FImpl->Fct = 0;
}

TDecoderStats TFrameDecoder::Stats() const {
    return {FImpl->Cifs.load(), FImpl->Fibs.load(), FImpl->FibCrcErrors.load()};
}
