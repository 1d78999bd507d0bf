#include "engine/platform/UEngineOutput.h"

#include <chrono>
#include <mutex>
#include <thread>

#include <SDL.h>

namespace {

class TNullOutput final : public IEngineOutput {
public:
    TNullOutput(std::uint32_t rate, TMixProc mix, TCaptureSink sink)
        : FRate(rate), FMix(std::move(mix)), FSink(std::move(sink)),
          FThread([this](std::stop_token stop) { Run(stop); }) {}
    ~TNullOutput() override {
        FThread.request_stop();
        FThread.join();
    }
    [[nodiscard]] std::uint32_t Rate() const override { return FRate; }

private:
    void Run(std::stop_token stop) {
        using namespace std::chrono;
        const std::size_t frames = FRate / 50;
        std::vector<float> block(frames * 2);
        auto next = steady_clock::now();
        while (!stop.stop_requested()) {
            std::fill(block.begin(), block.end(), 0.0F);
            FMix(block);
            if (FSink) {
                FSink(block, FRate);
            }
            next += milliseconds(20);
            const auto now = steady_clock::now();
            if (next < now - milliseconds(200)) {
                next = now; // we were suspended: do not race to catch up
            }
            std::this_thread::sleep_until(next);
        }
    }

    std::uint32_t FRate;
    TMixProc FMix;
    TCaptureSink FSink;
    std::jthread FThread; // last: starts after the fields it uses
};

std::mutex GSdlLock;

bool EnsureSdlAudio() {
    std::lock_guard lock(GSdlLock);
    static const bool ready = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
    return ready;
}

class TSdlOutput final : public IEngineOutput {
public:
    TSdlOutput(std::uint32_t rate, TMixProc mix) : FRate(rate), FMix(std::move(mix)) {}
    ~TSdlOutput() override {
        if (FDevice != 0) {
            SDL_CloseAudioDevice(FDevice);
        }
    }
    [[nodiscard]] std::uint32_t Rate() const override { return FRate; }

    bool Open(const std::string& name) {
        SDL_AudioSpec want{};
        want.freq = static_cast<int>(FRate);
        want.format = AUDIO_F32SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = &TSdlOutput::Callback;
        want.userdata = this;
        SDL_AudioSpec have{};
        FDevice = SDL_OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have, 0);
        if (FDevice == 0) {
            return false;
        }
        SDL_PauseAudioDevice(FDevice, 0);
        return true;
    }

private:
    static void Callback(void* user, Uint8* stream, int len) {
        auto* self = static_cast<TSdlOutput*>(user);
        auto* samples = reinterpret_cast<float*>(stream);
        const std::span<float> block(samples, static_cast<std::size_t>(len) / sizeof(float));
        std::fill(block.begin(), block.end(), 0.0F);
        self->FMix(block);
    }

    std::uint32_t FRate;
    TMixProc FMix;
    SDL_AudioDeviceID FDevice = 0;
};

} // namespace

std::unique_ptr<IEngineOutput> OpenNullOutput(std::uint32_t rate, TMixProc mix, TCaptureSink sink) {
    return std::make_unique<TNullOutput>(rate, std::move(mix), std::move(sink));
}

std::unique_ptr<IEngineOutput> OpenSdlOutput(const std::string& name, std::uint32_t rate,
                                             TMixProc mix) {
    if (!EnsureSdlAudio()) {
        return nullptr;
    }
    auto output = std::make_unique<TSdlOutput>(rate, std::move(mix));
    if (!output->Open(name)) {
        return nullptr;
    }
    return output;
}

std::vector<std::string> SdlOutputNames() {
    std::vector<std::string> names;
    if (!EnsureSdlAudio()) {
        return names;
    }
    std::lock_guard lock(GSdlLock);
    const int count = SDL_GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        if (const char* name = SDL_GetAudioDeviceName(i, 0)) {
            names.emplace_back(name);
        }
    }
    return names;
}
