#include "rtkdab/UFft.h"

#include <fftw3.h>
#include <mutex>

namespace {

// FFTW's planner keeps global state: plans are made and destroyed under one lock.
std::mutex& PlannerLock() {
    static std::mutex lock;
    return lock;
}

} // namespace

TFft::TFft() {
    std::lock_guard lock(PlannerLock());
    FInput = static_cast<TIqSample*>(fftwf_malloc(sizeof(TIqSample) * kOfdmFftSize));
    FOutput = static_cast<TIqSample*>(fftwf_malloc(sizeof(TIqSample) * kOfdmFftSize));
    auto* in = reinterpret_cast<fftwf_complex*>(FInput);
    auto* out = reinterpret_cast<fftwf_complex*>(FOutput);
    // Estimated plans measured as fast as measured ones at this size and take no time to make.
    FForward = fftwf_plan_dft_1d(kOfdmFftSize, in, out, FFTW_FORWARD, FFTW_ESTIMATE);
    FInverse = fftwf_plan_dft_1d(kOfdmFftSize, in, out, FFTW_BACKWARD, FFTW_ESTIMATE);
    for (int i = 0; i < kOfdmFftSize; ++i) {
        FInput[i] = {};
        FOutput[i] = {};
    }
}

TFft::~TFft() {
    std::lock_guard lock(PlannerLock());
    fftwf_destroy_plan(static_cast<fftwf_plan>(FForward));
    fftwf_destroy_plan(static_cast<fftwf_plan>(FInverse));
    fftwf_free(FInput);
    fftwf_free(FOutput);
}

void TFft::Forward() {
    fftwf_execute(static_cast<fftwf_plan>(FForward));
}

void TFft::Inverse() {
    fftwf_execute(static_cast<fftwf_plan>(FInverse));
}
