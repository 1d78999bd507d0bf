/*
 * Implements the two output devices and the lazy loading of SDL2. The library is opened with
 * dlopen on first need, its six audio functions are resolved once, and audio is initialised once
 * under GSdlLock. TNullOutput's thread mixes a zeroed block every kNullBlockMs, passes it to the
 * capture sink and sleeps until the next deadline. TSdlOutput opens a float stereo device whose
 * callback zeroes SDL's buffer and runs the mixer. Open must succeed before anything plays, and
 * the destructor closes the device, so the callback cannot run once the mixer is gone.
 */
#include "engine/platform/UEngineOutput.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <dlfcn.h>
#include <mutex>
#include <optional>
#include <span>
#include <thread>

#include <SDL.h>

namespace {

// Serialises SDL audio initialisation and device enumeration across API threads.
std::mutex GSdlLock;

// SDL2 is loaded when a sound device is first asked for, not at start: with its sound servers
// and window systems it maps a few dozen libraries that "No sound" never uses.
struct TSdlApi {
    decltype(&SDL_InitSubSystem) InitSubSystem = nullptr;
    decltype(&SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
    decltype(&SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
    decltype(&SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
    decltype(&SDL_GetNumAudioDevices) GetNumAudioDevices = nullptr;
    decltype(&SDL_GetAudioDeviceName) GetAudioDeviceName = nullptr;
};

// Casts the dlsym result to the exact function-pointer type of the SDL declaration; false when the
// symbol is absent.
template <typename TFunction> bool Resolve(void* library, const char* name, TFunction& function) {
    function = reinterpret_cast<TFunction>(::dlsym(library, name));
    return function != nullptr;
}

// Null when the library or one of its functions is missing. Any thread.
const TSdlApi* Sdl() {
    // A function-local static: the load runs once and is thread-safe, and a failure is remembered,
    // so later calls return null without trying again.
    static const std::optional<TSdlApi> api = []() -> std::optional<TSdlApi> {
        void* library = ::dlopen("libSDL2-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return std::nullopt;
        }
        TSdlApi functions;
        if (!Resolve(library, "SDL_InitSubSystem", functions.InitSubSystem) ||
            !Resolve(library, "SDL_OpenAudioDevice", functions.OpenAudioDevice) ||
            !Resolve(library, "SDL_PauseAudioDevice", functions.PauseAudioDevice) ||
            !Resolve(library, "SDL_CloseAudioDevice", functions.CloseAudioDevice) ||
            !Resolve(library, "SDL_GetNumAudioDevices", functions.GetNumAudioDevices) ||
            !Resolve(library, "SDL_GetAudioDeviceName", functions.GetAudioDeviceName)) {
            return std::nullopt; // stays loaded: unloading SDL is not worth the risk
        }
        return functions;
    }();
    return api ? &*api : nullptr;
}

bool EnsureSdlAudio() {
    std::lock_guard lock(GSdlLock);
    // Also static: once SDL_InitSubSystem fails, every later device request fails without another
    // attempt. Sdl() is tested first, so a missing library never reaches the call.
    static const bool ready = Sdl() != nullptr && Sdl()->InitSubSystem(SDL_INIT_AUDIO) == 0;
    return ready;
}

} // namespace

TNullOutput::TNullOutput(std::uint32_t rate, TMixProc mix, TCaptureSink sink)
    : FRate(rate), FMix(std::move(mix)), FSink(std::move(sink)),
      FThread([this](std::stop_token stop) { Run(stop); }) {}

TNullOutput::~TNullOutput() {
    FThread.request_stop();
    FThread.join();
}

void TNullOutput::Run(std::stop_token stop) {
    using namespace std::chrono;
    // At 48000 Hz and 20 ms this is 48000 * 20 / 1000 = 960 frames, so the interleaved stereo
    // block holds 1920 floats.
    const std::size_t frames = static_cast<std::size_t>(FRate) * kNullBlockMs / 1000;
    std::vector<float> block(frames * 2);
    auto next = steady_clock::now();
    // The local mutex and condition variable exist only for the interruptible sleep; nothing
    // notifies them, and the stop token alone wakes the wait.
    std::mutex lock;
    std::condition_variable_any stopped;
    std::unique_lock guard(lock);
    while (!stop.stop_requested()) {
        std::fill(block.begin(), block.end(), 0.0F);
        FMix(block);
        if (FSink) {
            FSink(block, FRate);
        }
        next += milliseconds(kNullBlockMs);
        const auto now = steady_clock::now();
        // Example: if next has fallen 300 ms behind, it is reset to now instead of mixing 15
        // blocks back to back.
        if (next < now - milliseconds(200)) {
            next = now; // we were suspended: do not race to catch up
        }
        // One sleep a block; the destructor's stop request ends it at once.
        stopped.wait_until(guard, stop, next, [] { return false; });
    }
}

TSdlOutput::TSdlOutput(std::uint32_t rate, TMixProc mix) : FRate(rate), FMix(std::move(mix)) {}

TSdlOutput::~TSdlOutput() {
    if (FDevice != 0) {
        Sdl()->CloseAudioDevice(FDevice);
    }
}

bool TSdlOutput::Open(const std::string& name) {
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(FRate);
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    want.samples = kSdlBufferFrames;
    want.callback = &TSdlOutput::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // An empty name passes null, which SDL takes as the default device. Allowed changes of 0 make
    // SDL convert to the wanted float stereo format and rate itself.
    FDevice = Sdl()->OpenAudioDevice(name.empty() ? nullptr : name.c_str(), 0, &want, &have, 0);
    if (FDevice == 0) {
        return false;
    }
    // Unpauses the device: from here on SDL calls Callback.
    Sdl()->PauseAudioDevice(FDevice, 0);
    return true;
}

void TSdlOutput::Callback(void* user, std::uint8_t* stream, int len) {
    auto* self = static_cast<TSdlOutput*>(user);
    auto* samples = reinterpret_cast<float*>(stream);
    // len is in bytes, so dividing by sizeof(float) gives the sample count; 1024 stereo frames are
    // 8192 bytes, or 2048 floats.
    const std::span<float> block(samples, static_cast<std::size_t>(len) / sizeof(float));
    std::fill(block.begin(), block.end(), 0.0F);
    self->FMix(block);
}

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
    // EnsureSdlAudio has already released GSdlLock, so taking it again here cannot deadlock.
    std::lock_guard lock(GSdlLock);
    const int count = Sdl()->GetNumAudioDevices(0);
    for (int i = 0; i < count; ++i) {
        // Null names are skipped, so the list can be shorter than count.
        if (const char* name = Sdl()->GetAudioDeviceName(i, 0)) {
            names.emplace_back(name);
        }
    }
    return names;
}
