#include "rtkdab/UFrameDecoder.h"

// Placeholder until the decoder lands: decodes nothing.
struct TFrameDecoder::TImpl {
    TEtiHandler Handler;
};

TFrameDecoder::TFrameDecoder(TEtiHandler handler)
    : FImpl(std::make_unique<TImpl>(TImpl{std::move(handler)})) {}
TFrameDecoder::~TFrameDecoder() = default;
void TFrameDecoder::Decode(const TFrameBits&) {}
void TFrameDecoder::SetSubChannels(std::optional<std::set<std::uint8_t>>) {}
void TFrameDecoder::Reset() {}
TDecoderStats TFrameDecoder::Stats() const {
    return {};
}
