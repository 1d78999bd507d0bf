// tunelark-dab: scan, play and record DAB services through the tuner library, without a UI.
//
//   tunelark-dab [SOURCES] [--fast] [--seconds N] scan [BAND]
//   tunelark-dab [...] play SERVICE          (label or SId, e.g. "Bravo PS" or 0xD4D6)
//   tunelark-dab [...] record SERVICE FILE   (DAB+: MP4; DAB: raw MPEG audio)
//   tunelark-dab [...] decode SERVICE        (decode without a sound device; with --fast as fast
//                                             as the recording can be read, for benchmarks)
//
// SOURCES stand in for the user's tuner settings: --eti BLOCK=FILE and --iq BLOCK=FILE (ETI-NI
// or baseband recordings of one block), --rtlsdr[=INDEX|SERIAL] or --rtltcp HOST:PORT (every
// other block), with --gain DB and --ppm N for the stick.

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/UText.h"
#include "dab/UBandPlan.h"
#include "dab/UDabScanner.h"
#include "dab/UDabSession.h"
#include "dab/UTunerSettings.h"
#include "dab/platform/UDabDecodeSink.h"
#include "dab/platform/URealtek.h"
#include "engine/UAudioEngine.h"
#include "rtkdab/USources.h"
#include "rtkdab/UTunerDevice.h"

namespace {

using namespace std::chrono_literals;
using TClock = std::chrono::steady_clock;

std::atomic<bool> GInterrupted{false};

// CPU seconds (user + system) of this process so far, all threads.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) { return t.tv_sec + t.tv_usec / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

struct TOptions {
    // Block or kHz ("*": every other block), and the source as the settings file writes it.
    std::vector<std::pair<std::string, std::string>> Recordings;
    std::optional<std::string> Gain;
    std::optional<std::string> Ppm;
    bool Fast = false;
    double Seconds = 0; // 0: until the data end or Ctrl+C
    std::vector<std::string> Args;
};

[[noreturn]] void Fail(const std::string& message, int code = 2) {
    std::cerr << "tunelark-dab: " << PrintableText(message) << "\n";
    std::exit(code);
}

void Usage() {
    std::cerr << "usage: tunelark-dab [SOURCE]... [--fast] [--seconds N] COMMAND\n"
                 "  SOURCE: --eti BLOCK=FILE, --iq BLOCK=FILE (.u8, .s16, .cf32 at 2.048 Msps),\n"
                 "          --rtlsdr[=INDEX|SERIAL], --rtltcp HOST:PORT, --gain DB, --ppm N\n"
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
        if ((arg == "--eti" || arg == "--iq") && i + 1 < argc) {
            const std::string value = argv[++i];
            const auto eq = value.find('=');
            if (eq == std::string::npos || eq == 0 || eq + 1 == value.size()) {
                Fail(arg + " expects BLOCK=FILE, got \"" + value + "\"");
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
            options.Recordings.emplace_back(block, (arg == "--iq" ? "iq:" : "file:") +
                                                       std::filesystem::absolute(file).string());
        } else if (arg == "--rtlsdr" || arg.starts_with("--rtlsdr=")) {
            options.Recordings.emplace_back(
                "*", "rtlsdr" + (arg.size() > 8 ? ":" + arg.substr(9) : std::string()));
        } else if (arg == "--rtltcp" && i + 1 < argc) {
            const std::string address = argv[++i];
            if (!SplitHostPort(address)) {
                Fail("--rtltcp expects HOST:PORT, got \"" + address + "\"");
            }
            options.Recordings.emplace_back("*", "rtltcp:" + address);
        } else if ((arg == "--gain" || arg == "--ppm") && i + 1 < argc) {
            const std::string value = argv[++i];
            char* end = nullptr;
            (void)std::strtod(value.c_str(), &end);
            if (value.empty() || end != value.c_str() + value.size()) {
                Fail(arg + " expects a number");
            }
            (arg == "--gain" ? options.Gain : options.Ppm) = value;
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

// This run's private folder for the tuner settings; removed at exit, also after Fail().
std::filesystem::path GSettingsFolder;

void RemoveSettingsFolder() {
    if (!GSettingsFolder.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(GSettingsFolder, ignored);
        GSettingsFolder.clear();
    }
}

// $XDG_RUNTIME_DIR when it is a folder of this user's, else the temp folder. Either way the
// settings go into a new folder that only this user can enter (mkdtemp), so nothing another
// user planted there, a symbolic link say, is ever opened or written.
std::filesystem::path PrivateBase() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR");
        runtime != nullptr && *runtime == '/') {
        struct stat info {};
        if (::lstat(runtime, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid()) {
            return runtime;
        }
    }
    std::error_code error;
    auto temp = std::filesystem::temp_directory_path(error);
    return error ? std::filesystem::path("/tmp") : temp;
}

// With sources given, a private settings file stands in for the user's.
std::filesystem::path WriteSettings(const TOptions& options) {
    std::string text = "[Options]\nPaced=" + std::to_string(options.Fast ? 0 : 1) +
                       "\nLoop=" + std::to_string(options.Fast ? 0 : 1) + "\n[Sources]\n";
    for (const auto& [block, source] : options.Recordings) {
        if (source.find_first_of("\r\n") != std::string::npos) {
            Fail("a source's name cannot hold a line break");
        }
        text += block + "=" + source + "\n";
    }
    text += "[Tuner]\n";
    if (options.Gain) {
        text += "Gain=" + *options.Gain + "\n";
    }
    if (options.Ppm) {
        text += "PPM=" + *options.Ppm + "\n";
    }
    const std::filesystem::path base = PrivateBase();
    std::string folder = (base / "tunelark-dab-XXXXXX").string();
    if (::mkdtemp(folder.data()) == nullptr) {
        Fail("cannot make a private folder in " + base.string(), 1);
    }
    GSettingsFolder = folder;
    std::atexit(RemoveSettingsFolder);
    const auto file = GSettingsFolder / "rtkdab.ini";
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        Fail("cannot write " + file.string(), 1);
    }
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
        if (n <= 0) {
            ::close(fd);
            Fail("cannot write " + file.string(), 1);
        }
        written += static_cast<std::size_t>(n);
    }
    ::close(fd);
    return file;
}

void PrintService(const TDabChannel& c, const std::string& label) {
    std::cout << "  " << SidText(c.sid) << "  " << PrintableText(label) << "  "
              << (c.IsDabPlus() ? "DAB+" : "DAB") << "  SubChId " << static_cast<int>(c.subchid)
              << ", " << c.subchsz << " CU at " << c.start_addr << ", "
              << (c.uep_eep ? "EEP" : "UEP") << " " << static_cast<int>(c.protect) << "\n";
}

int Scan(TDabSession& session, const TTunerSettings& settings, const std::string& band) {
    const auto plan = FindBandPlan(band.empty() ? "Europe TDAB" : band);
    if (!plan) {
        std::string names;
        for (const auto& p : BandPlans()) {
            names += "\n  " + std::string(p.Name);
        }
        Fail("unknown band \"" + band + "\"; the bands are:" + names);
    }
    // The player's scan: blocks without a source in the settings are passed over at once.
    TDabScanner scanner(session,
                        [&settings](std::int32_t kHz) { return settings.Sources.contains(kHz); });
    const auto start = TClock::now();
    const auto found = scanner.ScanBand(plan->Blocks, {}, GInterrupted);
    // One heading per ensemble with its label, then its services.
    for (std::size_t i = 0; i < found.Channels.size(); ++i) {
        const auto& c = found.Channels[i];
        const auto& ensemble = i < found.Ensembles.size() ? found.Ensembles[i] : std::string();
        if (i == 0 || c.frequency != found.Channels[i - 1].frequency) {
            std::cout << "Block " << FrequencyBlock(c.frequency) << " (" << c.frequency
                      << " kHz): \"" << PrintableText(ensemble) << "\"\n";
        }
        PrintService(c, found.Labels[i]);
    }
    std::cout << "Found " << found.Channels.size() << " services in "
              << std::chrono::duration<double>(TClock::now() - start).count() << " s\n";
    return found.Channels.empty() ? 1 : 0;
}

// The tuner library's device in this process, for decode: the same code as libRTKDAB.so, with
// its counters in reach. Its callbacks carry no context: one instance at a time.
class TLocalTuner final : public IDabTuner {
public:
    explicit TLocalTuner(TTunerSettings settings) : FDevice(std::move(settings)) {
        GInstance = this;
        FDevice.SetFicCallback(&TLocalTuner::OnFic);
        FDevice.SetMscCallback(&TLocalTuner::OnMsc);
        FDevice.Start();
    }
    ~TLocalTuner() override {
        FDevice.Stop();
        GInstance = nullptr;
    }
    TLocalTuner(const TLocalTuner&) = delete;
    TLocalTuner& operator=(const TLocalTuner&) = delete;

    void SetListener(IDabTunerListener* listener) override {
        std::lock_guard lock(FLock);
        FListener = listener;
    }
    void Tune(std::int32_t kHz, std::int32_t bandwidth) override { FDevice.Tune(kHz, bandwidth); }
    bool SignalPresent() override { return FDevice.SignalPresent(); }
    bool SignalLocked() override { return FDevice.SignalLock(); }
    std::int32_t SignalQuality() override { return FDevice.SignalQuality(); }
    bool NoSignal() override { return FDevice.NoSignal(); }
    void AddSubChannel(const TDabChannel& service) override {
        FDevice.AddSubChannel(service.subchid, service.IsDabPlus());
    }
    void RemoveSubChannel(const TDabChannel& service) override {
        FDevice.DelSubChannel(service.subchid);
    }
    [[nodiscard]] TTunerStatistics Statistics() const { return FDevice.Statistics(); }

private:
    static void OnFic(std::uint8_t* buffer, std::int32_t size, std::uint16_t) {
        std::lock_guard lock(GInstance->FLock);
        if (GInstance->FListener != nullptr && size > 0) {
            GInstance->FListener->OnFicData({buffer, static_cast<std::size_t>(size)});
        }
    }
    static void OnMsc(std::uint8_t* buffer, std::int32_t size, std::uint8_t subChId) {
        std::lock_guard lock(GInstance->FLock);
        if (GInstance->FListener != nullptr && size > 0) {
            GInstance->FListener->OnMscData({buffer, static_cast<std::size_t>(size)}, subChId);
        }
    }

    static inline TLocalTuner* GInstance = nullptr;
    std::mutex FLock; // held while a listener runs, so SetListener waits for it
    IDabTunerListener* FListener = nullptr;
    TTunerDevice FDevice; // last: stopped before the rest goes
};

void PrintStatistics(const TTunerStatistics& s) {
    char snr[32] = "not measured (ETI)";
    if (s.Demodulating) {
        std::snprintf(snr, sizeof(snr), "%.1f dB", static_cast<double>(s.SnrDb));
    }
    std::cout << "Signal: SNR " << snr << "; " << s.Frames << " frames, " << s.FibCrcErrors
              << " FIB CRC failures (of " << s.Fibs << " FIBs), " << s.RsFailures
              << " Reed-Solomon failures\n";
}

enum class TMode { Play, Record, Decode };

void PrintDecodeSpeed(const TDabDecodeSink& decoder, double cpu, TClock::time_point start) {
    const double audio = decoder.Seconds();
    // From the tune to the last decoded PCM: the idle wait that detects the end of the
    // recording is not processing time.
    const double wall = std::chrono::duration<double>(decoder.LastOutput() - start).count();
    if (!decoder.Opened() || audio <= 0 || wall <= 0) {
        std::cerr << "tunelark-dab: no audio could be decoded\n";
        return;
    }
    char text[256];
    std::snprintf(text, sizeof(text),
                  "Decoded %.3f s of audio (%u channels at %u Hz) in %.3f s: %.1f x real "
                  "time, CPU %.3f s = %.3f s per minute of audio\n",
                  audio, decoder.Channels(), TDabDecodeSink::kOutRate, wall, audio / wall, cpu,
                  cpu * 60.0 / audio);
    std::cout << text;
}

// Follows the service until the time is up, the recording ends or Ctrl+C; prints the audio
// format and every new label.
void Follow(TDabSession& session, IAudioEngine* engine, const TOptions& options,
            TClock::time_point start) {
    std::string label;
    bool playing = false;
    bool infoShown = false;
    while (!GInterrupted) {
        std::this_thread::sleep_for(20ms);
        const auto elapsed = std::chrono::duration<double>(TClock::now() - start).count();
        if (options.Seconds > 0 && elapsed >= options.Seconds) {
            break;
        }
        if (session.Units() > 0 &&
            TClock::now() - session.LastData() > (options.Fast ? 300ms : 2s)) {
            break; // the recording ended
        }
        if (session.Units() == 0 && elapsed > 5) {
            std::cerr << "tunelark-dab: no audio data within 5 s\n";
            break;
        }
        if (engine != nullptr && session.Channel() == 0 && session.Units() > 0 &&
            session.CreateEngineStream() == 0) {
            std::cerr << "tunelark-dab: the audio engine cannot decode the stream\n";
            break;
        }
        if (engine != nullptr && !playing && session.Channel() != 0) {
            playing = engine->ChannelPlay(session.Channel(), false);
        }
        if (playing && !infoShown) {
            if (const auto info = session.StreamInfo()) {
                std::cout << "Audio: " << info->Freq << " Hz, " << info->Chans << " channels\n";
                infoShown = true;
            }
        }
        const auto text = session.Label();
        if (text != label) {
            label = text;
            char stamp[32];
            std::snprintf(stamp, sizeof(stamp), "[%6.2f s] ", elapsed);
            std::cout << stamp << "Label: " << PrintableText(label) << "\n" << std::flush;
        }
    }
}

int PlayOrRecord(TDabSession& session, const TTunerSettings& settings, const TOptions& options,
                 TMode mode, const TLocalTuner* local = nullptr) {
    const auto& wanted = options.Args.at(1);
    std::vector<std::int32_t> frequencies;
    for (const auto& [kHz, spec] : settings.Sources) {
        frequencies.push_back(kHz);
    }
    const auto service = session.FindService(frequencies, wanted);
    if (!service) {
        Fail("service \"" + wanted + "\" not found", 1);
    }
    std::cout << "Service " << SidText(service->sid) << " \"" << PrintableText(service->Name())
              << "\" (" << (service->IsDabPlus() ? "DAB+" : "DAB") << ", SubChId "
              << static_cast<int>(service->subchid) << ", " << service->frequency << " kHz)\n";
    std::unique_ptr<TDabDecodeSink> decoder;
    std::unique_ptr<IAudioEngine> engine;
    TDabOutput output;
    if (mode == TMode::Decode) {
        decoder = std::make_unique<TDabDecodeSink>(service->IsDabPlus());
        output.Sink = decoder.get();
    } else if (mode == TMode::Record) {
        output.RecordFile = options.Args.at(2);
    } else {
        engine = CreateAudioEngine();
        if (!engine || !engine->Init(0, 48000, 0)) {
            Fail("the audio engine cannot start", 1);
        }
        output.Engine = engine.get();
    }
    const auto cpuStart = CpuSeconds();
    const auto start = TClock::now();
    try {
        session.StartService(*service, output);
    } catch (const std::exception& e) {
        Fail(e.what(), 1);
    }
    Follow(session, engine.get(), options, start);
    session.StopService();
    if (decoder) {
        decoder->Finish();
        PrintDecodeSpeed(*decoder, CpuSeconds() - cpuStart, start);
        if (local != nullptr) {
            PrintStatistics(local->Statistics());
        }
    }
    if (mode == TMode::Record) {
        try {
            const auto units = session.CloseRecording();
            if (service->IsDabPlus()) {
                std::cout << "Recorded " << units << " access units\n";
            }
        } catch (const std::exception& e) {
            Fail(e.what(), 1);
        }
    }
    if (engine) {
        engine->Free();
    }
    std::cout << session.Units() << " units, " << session.Dropped() << " dropped\n";
    return session.Units() > 0 ? 0 : 1;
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
    // A termination request finishes like Ctrl+C: the recording gets its index.
    std::signal(SIGINT, [](int) { GInterrupted = true; });
    std::signal(SIGTERM, [](int) { GInterrupted = true; });
    std::filesystem::path settingsFile;
    if (!options.Recordings.empty()) {
        settingsFile = WriteSettings(options);
        ::setenv("TUNELARK_RTKDAB_CONFIG", settingsFile.c_str(), 1);
    }
    // Without a settings file the library looks for a stick on every block; so does the scan.
    const auto settings = LoadTunerSettings(TunerSettingsFile()).value_or(StickSettings());
    int result = 1;
    if (command == "decode") {
        if (!HasUsableSource(settings)) {
            std::cerr << "tunelark-dab: no DAB source (no stick, no sources in "
                      << TunerSettingsFile().string() << ")\n";
        } else {
            TLocalTuner tuner(settings);
            TDabSession session(tuner, [] { return GInterrupted.load(); });
            result = PlayOrRecord(session, settings, options, TMode::Decode, &tuner);
        }
        RemoveSettingsFolder();
        return result;
    }
    {
        TRealtek tuner;
        if (tuner.Error()) {
            std::cerr << "tunelark-dab: no DAB tuner (no stick, no sources in "
                      << TunerSettingsFile().string() << ")\n";
        } else {
            {
                TDabSession session(tuner, [] { return GInterrupted.load(); });
                if (command == "scan") {
                    result =
                        Scan(session, settings, options.Args.size() > 1 ? options.Args[1] : "");
                } else {
                    const auto mode = command == "record" ? TMode::Record : TMode::Play;
                    result = PlayOrRecord(session, settings, options, mode);
                }
            }
            tuner.Stop();
            tuner.CloseDevice();
        }
    }
    RemoveSettingsFolder();
    return result;
}
