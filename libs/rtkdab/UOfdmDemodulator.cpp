#include "rtkdab/UOfdmDemodulator.h"

// Placeholder until the receiver lands: finds nothing.
struct TOfdmDemodulator::TImpl {
    TFrameHandler Handler;
};

TOfdmDemodulator::TOfdmDemodulator(TFrameHandler handler)
    : FImpl(std::make_unique<TImpl>(TImpl{std::move(handler)})) {}
TOfdmDemodulator::~TOfdmDemodulator() = default;
void TOfdmDemodulator::Push(std::span<const TIqSample>) {}
void TOfdmDemodulator::Reset() {}
TOfdmStatus TOfdmDemodulator::Status() const {
    return {};
}
