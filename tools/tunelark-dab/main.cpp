// tunelark-dab: scan, play and record DAB services through the tuner library, without a UI.
//
//   tunelark-dab [--eti BLOCK=FILE]... [--fast] [--seconds N] scan [BAND]
//   tunelark-dab [...] play SERVICE          (label or SId, e.g. "Bravo PS" or 0xD4D6)
//   tunelark-dab [...] record SERVICE FILE   (DAB+: MP4; DAB: raw MPEG audio)
//   tunelark-dab [...] decode SERVICE        (decode without a sound device; with --fast as fast
//                                             as the recording can be read, for benchmarks)

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "engine/UAudioEngine.h"
#include "engine/platform/UEngineFaad.h"
#include "engine/platform/UFFmpegDecoder.h"
#include "rtkdab/USources.h"
#include "dab/UBandPlan.h"
#include "dab/UDataCache.h"
#include "dab/UFicParser.h"
#include "dab/UPadProcessor.h"
#include "dab/platform/URealtek.h"
#include "dab/USuperframe.h"
#include "recording/UMp4Writer.h"

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

std::atomic<bool> GInterrupted{false};

// Decodes a service's audio with the decoders the audio engine uses (libfaad2 with the
// 960-sample configuration for DAB+, FFmpeg for Layer II) and drops the PCM: the decode work of
// playback without a sound device that would hold it to real time.
//
// Threads: Push comes from the tuner's callback thread, the decoder runs on its own thread
// (as in the engine) and blocks in its reader until data arrive or Finish closes the input.
class TDecodeSink {
public:
    static constexpr std::uint32_t kOutRate = 48000;

    explicit TDecodeSink(bool dabPlus) : FThread([this, dabPlus] { Run(dabPlus); }) {}
    ~TDecodeSink() { Finish(); }
    TDecodeSink(const TDecodeSink&) = delete;
    TDecodeSink& operator=(const TDecodeSink&) = delete;

    void Push(std::span<const std::uint8_t> bytes) {
        {
            std::lock_guard lock(FLock);
            FPending.insert(FPending.end(), bytes.begin(), bytes.end());
        }
        FReady.notify_one();
    }

    // Ends the input and waits until everything pushed is decoded.
    void Finish() {
        {
            std::lock_guard lock(FLock);
            FClosed = true;
        }
        FReady.notify_one();
        if (FThread.joinable()) {
            FThread.join();
        }
    }

    // After Finish: decoded seconds at kOutRate, the channels, and when the last PCM came.
    [[nodiscard]] double Seconds() const {
        return FChannels == 0 ? 0.0 : static_cast<double>(FSamples) / FChannels / kOutRate;
    }
    [[nodiscard]] std::uint32_t Channels() const { return FChannels; }
    [[nodiscard]] bool Opened() const { return FOpened; }
    [[nodiscard]] TClock::time_point LastOutput() const { return FLastOutput; }

private:
    std::int32_t Read(std::span<std::uint8_t> buffer) {
        std::unique_lock lock(FLock);
        FReady.wait(lock, [this] { return FStart < FPending.size() || FClosed; });
        const auto n = std::min(buffer.size(), FPending.size() - FStart);
        std::copy_n(FPending.begin() + static_cast<std::ptrdiff_t>(FStart), n, buffer.begin());
        FStart += n;
        if (FStart == FPending.size()) {
            FPending.clear();
            FStart = 0;
        }
        return static_cast<std::int32_t>(n);
    }

    void Run(bool dabPlus) {
        TByteReader reader = [this](std::span<std::uint8_t> buffer) { return Read(buffer); };
        std::unique_ptr<IEngineDecoder> decoder;
        if (dabPlus) {
            decoder = OpenFaadDecoder(reader, kOutRate);
        } else {
            TDecoderOptions options;
            options.OutRate = kOutRate;
            options.FormatHint = "mp3"; // FFmpeg's MPEG audio demuxer, Layer II included
            options.Name = "dab.mp2";
            decoder = OpenFFmpegDecoder(reader, options);
        }
        std::vector<float> pcm;
        if (decoder) {
            FOpened = true;
            while (decoder->Decode(pcm)) {
                if (!pcm.empty()) {
                    FSamples += pcm.size();
                    FLastOutput = TClock::now();
                    pcm.clear();
                }
            }
            FChannels = decoder->Format().Chans;
        }
        // Whatever the decoder left (or all of it when none opened) is drained, so Push
        // never piles up data nobody reads.
        std::array<std::uint8_t, 4096> rest{};
        while (Read(rest) > 0) {
        }
    }

    std::mutex FLock;
    std::condition_variable FReady;
    std::vector<std::uint8_t> FPending;
    std::size_t FStart = 0;
    bool FClosed = false;
    std::uint64_t FSamples = 0;
    std::uint32_t FChannels = 0;
    bool FOpened = false;
    TClock::time_point FLastOutput{};
    std::thread FThread; // last: starts once everything above exists
};

// CPU seconds (user + system) of this process so far, all threads.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct TOptions {
    std::vector<std::pair<std::string, std::string>> Recordings; // block or kHz, file
    bool Fast = false;
    double Seconds = 0; // 0: until the data end or Ctrl+C
    std::vector<std::string> Args;
};

// The state the tuner's callbacks reach; they run on the library's thread.
struct TSession {
    TFicParser Parser;
    TPADProcessor Pad;
    std::atomic<bool> Active{false};
    bool DabPlus = false;
    std::mutex Lock; // the sinks below
    std::unique_ptr<IAudioEngine> Engine;
    TEngineHandle Channel = 0;
    // The start of the audio, written until the engine's stream exists and read by it.
    TCarousel Cache;
    std::unique_ptr<TMP4AudioStream> Mp4;
    std::unique_ptr<TDecodeSink> Decoder;
    std::ofstream Raw;
    std::atomic<std::uint64_t> Units{0};
    std::atomic<std::uint64_t> Dropped{0};
    std::atomic<TClock::rep> LastData{0};
};
TSession* GSession = nullptr;

void OnFic(std::uint8_t* buffer, std::int32_t size, std::uint16_t) {
    if (GSession != nullptr && buffer != nullptr && size > 0) {
        GSession->Parser.AddFibs({buffer, static_cast<std::size_t>(size)});
    }
}

void OnMsc(std::uint8_t* buffer, std::int32_t size, std::uint8_t) {
    auto* s = GSession;
    if (s == nullptr || !s->Active || buffer == nullptr || size <= 0) {
        return;
    }
    try {
        const std::span<const std::uint8_t> data(buffer, static_cast<std::size_t>(size));
        std::vector<std::uint8_t> stream;
        std::lock_guard lock(s->Lock);
        if (s->DabPlus) {
            const bool ok = UnpackSuperframe(
                data, stream,
                [&](std::span<const std::uint8_t> au, std::uint8_t channels, std::uint8_t sfIndex) {
                    s->Pad.Parse(true, au);
                    if (s->Mp4) {
                        s->Mp4->SetAudioSpecificConfig({2, sfIndex, channels, 1, 0, 0});
                        (void)s->Mp4->Write(au);
                    }
                });
            if (!ok) {
                ++s->Dropped;
                return;
            }
        } else {
            stream.assign(data.begin(), data.end());
            s->Pad.Parse(false, data);
            if (s->Raw.is_open()) {
                s->Raw.write(reinterpret_cast<const char*>(data.data()),
                             static_cast<std::streamsize>(data.size()));
            }
        }
        if (s->Decoder) {
            s->Decoder->Push(stream);
        } else if (s->Engine && s->Channel != 0) {
            s->Engine->StreamPutFileData(s->Channel, stream);
        } else if (s->Engine && !stream.empty()) {
            (void)s->Cache.Write(stream.data(), static_cast<std::int32_t>(stream.size()));
        }
        ++s->Units;
        s->LastData = TClock::now().time_since_epoch().count();
    } catch (...) {
        ++s->Dropped; // a callback never lets an exception into the library
    }
}

[[noreturn]] void Fail(const std::string& message, int code = 2) {
    std::cerr << "tunelark-dab: " << message << "\n";
    std::exit(code);
}

void Usage() {
    std::cerr << "usage: tunelark-dab [--eti BLOCK=FILE]... [--fast] [--seconds N] COMMAND\n"
                 "  scan [BAND]            BAND: one of the band plans (default \"Europe TDAB\")\n"
                 "  play SERVICE           SERVICE: label or SId (0xD13A)\n"
                 "  record SERVICE FILE    DAB+ to MP4, DAB to raw MPEG audio\n"
                 "  decode SERVICE         decode and drop the audio, then print the speed and\n"
                 "                         CPU time (with --fast: not paced, for benchmarks)\n";
}

TOptions ParseOptions(int argc, char** argv) {
    TOptions options;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--eti" && i + 1 < argc) {
            const std::string value = argv[++i];
            const auto eq = value.find('=');
            if (eq == std::string::npos || eq == 0 || eq + 1 == value.size()) {
                Fail("--eti expects BLOCK=FILE, got \"" + value + "\"");
            }
            const auto block = value.substr(0, eq);
            const auto file = value.substr(eq + 1);
            const bool digits = block.find_first_not_of("0123456789") == std::string::npos;
            if (!digits && !BlockFrequency(block)) {
                Fail("unknown block \"" + block + "\"");
            }
            std::error_code error;
            if (!std::filesystem::is_regular_file(file, error)) {
                Fail("cannot read \"" + file + "\"");
            }
            options.Recordings.emplace_back(block, std::filesystem::absolute(file).string());
        } else if (arg == "--fast") {
            options.Fast = true;
        } else if (arg == "--seconds" && i + 1 < argc) {
            try {
                options.Seconds = std::stod(argv[++i]);
            } catch (...) {
                Fail("--seconds expects a number");
            }
        } else if (arg == "-h" || arg == "--help") {
            Usage();
            std::exit(0);
        } else if (!arg.empty() && arg[0] == '-' && options.Args.empty()) {
            Usage();
            Fail("unknown option " + arg);
        } else {
            options.Args.push_back(arg);
        }
    }
    return options;
}

// With --eti, a private settings file in a temp folder stands in for the user's.
std::filesystem::path WriteSettings(const TOptions& options) {
    const auto folder =
        std::filesystem::temp_directory_path() / ("tunelark-dab-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    const auto file = folder / "rtkdab.ini";
    std::ofstream out(file);
    out << "[Options]\nPaced=" << (options.Fast ? 0 : 1) << "\nLoop=" << (options.Fast ? 0 : 1)
        << "\n[Sources]\n";
    for (const auto& [block, path] : options.Recordings) {
        out << block << "=file:" << path << "\n";
    }
    return file;
}

bool WaitSignal(TRealtek& tuner, TRTDAB_GetSignalPresent get) {
    for (int i = 0; i < 101 && !GInterrupted; ++i) {
        std::int32_t value = 0;
        get(&value);
        if (value > 0) {
            return true;
        }
        std::this_thread::sleep_for(10ms);
    }
    (void)tuner;
    return false;
}

// Collects the labelled services of the ensemble on kHz, as the scan stores them.
std::vector<TDabChannel> ReadEnsemble(TRealtek& tuner, TSession& session, std::int32_t kHz,
                                      std::int32_t bw, std::string& ensemble) {
    // Reset before tuning: without pacing a recording may be read whole before the first poll.
    session.Parser.Reset(kHz);
    tuner.SetFreqAndBW(kHz, bw);
    if (!WaitSignal(tuner, tuner.GetSignalPresent)) {
        return {};
    }
    const auto end = TClock::now() + 15s;
    while (!session.Parser.Completed() && TClock::now() < end && !GInterrupted) {
        std::this_thread::sleep_for(10ms);
    }
    ensemble = session.Parser.Ensemble();
    std::vector<TDabChannel> services;
    for (int i = 0; i < 64; ++i) {
        const auto c = session.Parser.GetChannel(i);
        if (c.name[0] != 0) {
            services.push_back(c);
        }
    }
    return services;
}

std::string Hex(std::uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%04X", v);
    return text;
}

void PrintService(const TDabChannel& c) {
    std::cout << "  " << Hex(c.sid) << "  " << c.Name() << "  " << (c.IsDabPlus() ? "DAB+" : "DAB")
              << "  SubChId " << int(c.subchid) << ", " << c.subchsz << " CU at " << c.start_addr
              << ", " << (c.uep_eep ? "EEP" : "UEP") << " " << int(c.protect) << "\n";
}

int Scan(TRealtek& tuner, TSession& session, const std::string& band) {
    const auto plan = FindBandPlan(band.empty() ? "Europe TDAB" : band);
    if (!plan) {
        std::string names;
        for (const auto& p : BandPlans()) {
            names += "\n  " + std::string(p.Name);
        }
        Fail("unknown band \"" + band + "\"; the bands are:" + names);
    }
    std::size_t found = 0;
    for (const auto& block : plan->Blocks) {
        if (GInterrupted) {
            break;
        }
        std::string ensemble;
        const auto services = ReadEnsemble(tuner, session, block.Freq, block.BW, ensemble);
        if (services.empty() && ensemble.empty()) {
            continue;
        }
        std::cout << "Block " << block.Block << " (" << block.Freq << " kHz): \"" << ensemble
                  << "\", " << services.size() << " services\n";
        for (const auto& c : services) {
            PrintService(c);
        }
        found += services.size();
    }
    std::cout << "Found " << found << " services\n";
    return found > 0 ? 0 : 1;
}

std::optional<TDabChannel> FindService(TRealtek& tuner, TSession& session,
                                       const TTunerSettings& settings, const std::string& wanted) {
    std::optional<std::uint32_t> sid;
    try {
        std::size_t used = 0;
        const auto value = std::stoul(wanted, &used, 0);
        if (used == wanted.size()) {
            sid = static_cast<std::uint32_t>(value);
        }
    } catch (...) {
    }
    const auto same = [](std::string a, std::string b) {
        for (auto* s : {&a, &b}) {
            for (auto& ch : *s) {
                ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            }
        }
        return a == b;
    };
    for (const auto& [kHz, spec] : settings.Sources) {
        std::string ensemble;
        for (const auto& c : ReadEnsemble(tuner, session, kHz, 1, ensemble)) {
            if ((sid && c.sid == *sid) || same(c.Name(), wanted)) {
                return c;
            }
        }
    }
    return std::nullopt;
}

enum class TMode { Play, Record, Decode };

int PlayOrRecord(TRealtek& tuner, TSession& session, const TTunerSettings& settings,
                 const TOptions& options, TMode mode) {
    const auto& wanted = options.Args.at(1);
    const auto service = FindService(tuner, session, settings, wanted);
    if (!service) {
        Fail("service \"" + wanted + "\" not found", 1);
    }
    session.DabPlus = service->IsDabPlus();
    std::cout << "Service " << Hex(service->sid) << " \"" << service->Name() << "\" ("
              << (session.DabPlus ? "DAB+" : "DAB") << ", SubChId " << int(service->subchid) << ", "
              << service->frequency << " kHz)\n";
    if (mode == TMode::Decode) {
        session.Decoder = std::make_unique<TDecodeSink>(session.DabPlus);
    } else if (mode == TMode::Record) {
        const std::filesystem::path file = options.Args.at(2);
        try {
            if (session.DabPlus) {
                session.Mp4 = std::make_unique<TMP4AudioStream>(file);
            } else {
                session.Raw.open(file, std::ios::binary | std::ios::trunc);
                if (!session.Raw) {
                    throw EFileStreamError("Cannot create file " + file.string());
                }
            }
        } catch (const std::exception& e) {
            Fail(e.what(), 1);
        }
    } else {
        session.Engine = CreateAudioEngine();
        if (!session.Engine || !session.Engine->Init(0, 48000, 0)) {
            Fail("the audio engine cannot start", 1);
        }
        session.Cache.Clear();
    }
    session.Pad.Clear();
    session.Active = true;
    // The sub-channel is added before the (re)tune, so a recording read without pacing is
    // taken from its first frame.
    tuner.AddServiceCom(session.DabPlus ? kRtDabModeDabPlus : kRtDabModeDab, service->subchid,
                        service->start_addr, service->uep_eep, service->protect, service->protect,
                        service->subchsz, 0, 2);
    const auto cpuStart = CpuSeconds();
    const auto start = TClock::now();
    tuner.SetFreqAndBW(service->frequency, 1);
    std::string label;
    bool playing = false;
    bool infoShown = false;
    while (!GInterrupted) {
        std::this_thread::sleep_for(20ms);
        const auto elapsed = std::chrono::duration<double>(TClock::now() - start).count();
        if (options.Seconds > 0 && elapsed >= options.Seconds) {
            break;
        }
        const auto last = TClock::time_point(TClock::duration(session.LastData.load()));
        if (session.Units > 0 && TClock::now() - last > (options.Fast ? 300ms : 2s)) {
            break; // the recording ended
        }
        if (session.Units == 0 && elapsed > 5) {
            std::cerr << "tunelark-dab: no audio data within 5 s\n";
            break;
        }
        if (session.Engine && session.Channel == 0 && session.Units > 0) {
            // The engine reads the first data from the cache; what follows is pushed.
            TFileProcs procs;
            procs.Close = [&session] { session.Cache.Clear(); };
            procs.Length = [] { return std::uint64_t{0}; };
            procs.Read = [&session](std::span<std::uint8_t> buffer) {
                return session.Cache.Read(buffer.data(), static_cast<std::int32_t>(buffer.size()));
            };
            procs.Seek = [&session](std::uint64_t offset) {
                session.Cache.Seek(static_cast<std::int64_t>(offset));
                return true;
            };
            const auto channel = session.Engine->StreamCreateFileUser(
                kStreamFileBufferPush, session.DabPlus ? kAacFrame960 : 0, std::move(procs));
            if (channel == 0) {
                std::cerr << "tunelark-dab: the audio engine cannot decode the stream\n";
                break;
            }
            std::lock_guard lock(session.Lock);
            session.Channel = channel;
        }
        if (session.Engine && !playing && session.Channel != 0) {
            playing = session.Engine->ChannelPlay(session.Channel, false);
        }
        if (session.Engine && playing && !infoShown) {
            if (const auto info = session.Engine->ChannelGetInfo(session.Channel);
                info && info->Freq > 0) {
                std::cout << "Audio: " << info->Freq << " Hz, " << info->Chans << " channels\n";
                infoShown = true;
                std::lock_guard lock(session.Lock);
                if (session.Mp4) {
                    session.Mp4->SetChannels(info->Chans);
                }
            }
        }
        const auto text = session.Pad.Description();
        if (text != label) {
            label = text;
            char stamp[32];
            std::snprintf(stamp, sizeof(stamp), "[%6.2f s] ", elapsed);
            std::cout << stamp << "Label: " << label << "\n" << std::flush;
        }
    }
    session.Active = false;
    tuner.DelServiceCom(session.DabPlus ? kRtDabModeDabPlus : kRtDabModeDab, service->subchid,
                        service->start_addr);
    std::lock_guard lock(session.Lock);
    if (session.Decoder) {
        session.Decoder->Finish();
        const double cpu = CpuSeconds() - cpuStart;
        const double audio = session.Decoder->Seconds();
        // From the tune to the last decoded PCM: the idle wait that detects the end of the
        // recording is not processing time.
        const double wall =
            std::chrono::duration<double>(session.Decoder->LastOutput() - start).count();
        if (!session.Decoder->Opened() || audio <= 0 || wall <= 0) {
            std::cerr << "tunelark-dab: no audio could be decoded\n";
        } else {
            char text[256];
            std::snprintf(text, sizeof(text),
                          "Decoded %.3f s of audio (%u channels at %u Hz) in %.3f s: %.1f x real "
                          "time, CPU %.3f s = %.3f s per minute of audio\n",
                          audio, session.Decoder->Channels(), TDecodeSink::kOutRate, wall,
                          audio / wall, cpu, cpu * 60.0 / audio);
            std::cout << text;
        }
    }
    if (session.Mp4) {
        try {
            session.Mp4->Close();
            std::cout << "Recorded " << session.Mp4->SampleCount() << " access units\n";
        } catch (const std::exception& e) {
            Fail(e.what(), 1);
        }
    }
    session.Cache.Cache().SetAbort(true);
    if (session.Engine) {
        session.Engine->StreamFree(session.Channel);
        session.Channel = 0;
        session.Engine->Free();
    }
    std::cout << session.Units << " units, " << session.Dropped << " dropped\n";
    return session.Units > 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    const auto options = ParseOptions(argc, argv);
    if (options.Args.empty()) {
        Usage();
        return 2;
    }
    const auto& command = options.Args[0];
    const std::size_t needed = command == "scan"                          ? 1
                               : command == "play" || command == "decode" ? 2
                               : command == "record"                      ? 3
                                                                          : 0;
    if (needed == 0 || options.Args.size() < needed ||
        options.Args.size() > std::max<std::size_t>(needed, 2)) {
        Usage();
        return 2;
    }
    std::signal(SIGINT, [](int) { GInterrupted = true; });
    std::filesystem::path settingsFile;
    if (!options.Recordings.empty()) {
        settingsFile = WriteSettings(options);
        ::setenv("TUNELARK_RTKDAB_CONFIG", settingsFile.c_str(), 1);
    }
    const auto settings = LoadTunerSettings(TunerSettingsFile());
    auto session = std::make_unique<TSession>();
    GSession = session.get();
    int result = 1;
    {
        TRealtek tuner;
        if (tuner.Error()) {
            std::cerr << "tunelark-dab: no DAB tuner (no sources in "
                      << TunerSettingsFile().string() << ")\n";
        } else {
            tuner.SetFICCallBack(OnFic);
            tuner.SetMSCCallBack(OnMsc);
            if (command == "scan") {
                result = Scan(tuner, *session, options.Args.size() > 1 ? options.Args[1] : "");
            } else {
                const auto mode = command == "record"   ? TMode::Record
                                  : command == "decode" ? TMode::Decode
                                                        : TMode::Play;
                result = PlayOrRecord(tuner, *session, settings.value_or(TTunerSettings{}), options,
                                      mode);
            }
            tuner.Stop();
            tuner.CloseDevice();
        }
    }
    GSession = nullptr;
    if (!settingsFile.empty()) {
        std::filesystem::remove_all(settingsFile.parent_path());
    }
    return result;
}
