/*
 * Keeps the installed provider in an atomic function pointer and calls it on each DabTuner
 * request, giving nullptr when none is installed.
 */
#include "dab/UDabTuner.h"

#include <atomic>

namespace {

std::atomic<TDabTunerProvider> GProvider{nullptr};

} // namespace

void InstallDabTunerProvider(TDabTunerProvider provider) {
    GProvider = provider;
}

IDabTuner* DabTuner() {
    const TDabTunerProvider provider = GProvider.load();
    return provider != nullptr ? provider() : nullptr;
}
