#!/usr/bin/env python3
"""Our DAB receiver beside welle-cli 2.4 on the same baseband files, in one run.

Files come from our test transmitter (tunelark-dab-modulate, proven by welle-cli in
UModulatorProofTest) from tests/fixtures/dab/ensemble-a-325.eti, looped. Our receiver is
tunelark_dab_receiver_bench (the file as fast as it goes); welle-cli reads each file at its real
rate and dumps the sub-channel bytes it decoded (.msc), which the same bench program counts, so
both receivers are judged by one yardstick: DAB+ super frames (firecode, Reed-Solomon) and
access-unit CRCs of one service, from its first good super frame to the end.

    bench/dab/receiver-vs-welle.py [--build build] [--work /tmp/...] [--keep]

Needs the targets tunelark-dab-modulate and tunelark_dab_receiver_bench, and welle-cli.
About 10 minutes, most of it welle-cli reading files at real time.
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]
ETI = ROOT / "tests/fixtures/dab/ensemble-a-325.eti"
ETI_FRAME = 6144

# The services measured: label, sub-channel, bytes per ETI frame.
EEP3A = ("Radio Sixteen 16", 5, 288)
EEP4A = ("Bravo PS", 63, 96)


def log(*text):
    print(*text, file=sys.stderr, flush=True)


class Bench:
    def __init__(self, build, work):
        self.modulate = build / "tools/tunelark-dab-modulate/tunelark-dab-modulate"
        self.ours = build / "bench/dab/tunelark_dab_receiver_bench"
        self.work = work
        for tool in (self.modulate, self.ours):
            if not tool.exists():
                sys.exit(f"missing {tool}: build tunelark-dab-modulate and "
                         "tunelark_dab_receiver_bench first")
        if not shutil.which("welle-cli"):
            sys.exit("welle-cli is not installed")
        self.files = {}
        # welle-cli plays the one programme of -p through ALSA and stops decoding it when no
        # device opens: it gets a null device of its own.
        self.welle_home = work / "welle-home"
        self.welle_home.mkdir(exist_ok=True)
        (self.welle_home / ".asoundrc").write_text("pcm.!default {\n    type null\n}\n")

    def signal(self, name, seconds, *options):
        """A baseband file of `seconds` (8 bit, as a stick delivers it)."""
        key = (name, seconds, options)
        if key not in self.files:
            path = self.work / f"{name}.u8.iq"
            subprocess.run([str(self.modulate), "--loops", str(int(seconds / 7.8) + 1),
                            "--seconds", str(seconds), *map(str, options), str(ETI), str(path)],
                           check=True, stderr=subprocess.DEVNULL)
            self.files[key] = path
        return self.files[key]

    def drop(self, path):
        self.files = {k: v for k, v in self.files.items() if v != path}
        path.unlink(missing_ok=True)

    def run_ours(self, path, *args):
        out = subprocess.run([str(self.ours), *map(str, args), str(path)], check=True,
                             capture_output=True, text=True).stdout
        return dict(line.split("=", 1) for line in out.splitlines() if "=" in line)

    def count_msc(self, msc, bytes_per_frame):
        if not msc.exists() or msc.stat().st_size < 10 * bytes_per_frame:
            return {"audio_errors": "no_audio", "first_audio_s": "none"}
        out = subprocess.run([str(self.ours), "--msc", str(msc), "--bytes-per-frame",
                              str(bytes_per_frame)], check=True, capture_output=True,
                             text=True).stdout
        return dict(line.split("=", 1) for line in out.splitlines() if "=" in line)

    def run_welle(self, path, seconds, programme=None):
        """welle-cli on a file for `seconds` of wall time. Returns its folder, its CPU seconds
        and the wall time of its output lines."""
        folder = self.work / f"welle-{path.stem}-{programme or 'all'}".replace(" ", "_")
        shutil.rmtree(folder, ignore_errors=True)
        folder.mkdir()
        command = ["stdbuf", "-oL", "-eL", "welle-cli", "-f", str(path), "-T"]
        command += ["-p", programme, "-d"] if programme else ["-D"]
        start = time.monotonic()
        # stdin stays open: welle-cli asks for a programme name on it and would spin on EOF.
        process = subprocess.Popen(command, cwd=folder, stdin=subprocess.PIPE,
                                   env={**os.environ, "HOME": str(self.welle_home)},
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
        lines = []

        def reader():
            for raw in process.stdout:
                lines.append((time.monotonic() - start, raw.decode("utf-8", "replace")))

        thread = threading.Thread(target=reader, daemon=True)
        thread.start()
        time.sleep(seconds)
        os.kill(process.pid, signal.SIGKILL)
        _, _, usage = os.wait4(process.pid, 0)
        process.returncode = -9
        thread.join(timeout=5)
        (folder / "out.txt").write_text("".join(f"{t:8.3f} {line}" for t, line in lines))
        return folder, usage.ru_utime + usage.ru_stime, lines


def errors(result):
    value = result.get("audio_errors", "no_audio")
    return None if value == "no_audio" else int(value)


def fmt_errors(result):
    value = errors(result)
    return "no audio" if value is None else f"{value} AU errors"


def lowest_clean_snr(measure, start, stop, step=0.5):
    """The lowest SNR on a 0.5 dB grid, rising from start, with zero errors; stops there."""
    snr = start
    tried = []
    while snr <= stop + 1e-9:
        e = measure(snr)
        tried.append((snr, e))
        if e == 0:
            return snr, tried
        snr = round(snr + step, 2)
    return None, tried


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, default=ROOT / "build")
    parser.add_argument("--work", type=Path)
    parser.add_argument("--keep", action="store_true", help="keep the files")
    args = parser.parse_args()
    work = args.work or Path(tempfile.mkdtemp(prefix="tunelark-rx-bench-"))
    work.mkdir(parents=True, exist_ok=True)
    bench = Bench(args.build.resolve(), work)
    rows = []
    began = time.monotonic()

    # --- AWGN: the lowest SNR with no lost access unit over 20 s, per service.
    snr_seconds = 28.0  # 20 s after first audio, and welle-cli's start-up (about 7 s)
    ours_cache = {}

    def ours_at(service, snr):
        path = bench.signal(f"snr{snr}", snr_seconds, "--snr", snr, "--seed", 7)
        key = (service[1], snr)
        if key not in ours_cache:
            ours_cache[key] = bench.run_ours(path, "--subchannel", service[1])
        return errors(ours_cache[key])

    ours_3a, tried_3a = lowest_clean_snr(lambda s: ours_at(EEP3A, s), 3.0, 9.0)
    ours_4a, tried_4a = lowest_clean_snr(lambda s: ours_at(EEP4A, s), 5.5, 11.0)
    log("ours EEP-3A", tried_3a, "EEP-4A", tried_4a)

    welle_cache = {}

    def welle_at(snr):
        if snr not in welle_cache:
            path = bench.signal(f"snr{snr}", snr_seconds, "--snr", snr, "--seed", 7)
            folder, _, _ = bench.run_welle(path, snr_seconds)
            welle_cache[snr] = {
                EEP3A: bench.count_msc(folder / f"{EEP3A[0]}.msc", EEP3A[2]),
                EEP4A: bench.count_msc(folder / f"{EEP4A[0]}.msc", EEP4A[2]),
            }
            log(f"welle {snr} dB:", {s[0]: fmt_errors(r) for s, r in welle_cache[snr].items()})
        return welle_cache[snr]

    # welle-cli decodes every service in one pass, so one rising sweep serves both.
    welle_3a = welle_4a = None
    snr = max(4.0, (ours_3a or 4.5) - 0.5)
    while snr <= 10.0 and (welle_3a is None or welle_4a is None):
        result = welle_at(snr)
        if welle_3a is None and errors(result[EEP3A]) == 0:
            welle_3a = snr
        if welle_4a is None and errors(result[EEP4A]) == 0:
            welle_4a = snr
        snr = round(snr + 0.5, 2)
    for path in list(bench.files.values()):
        bench.drop(path)

    def snr_text(value):
        return "none ≤ 10 dB" if value is None else f"{value:.1f} dB"

    rows.append(("DAB+ EEP-3A service (0xD13A, 96 kbit/s), AWGN: lowest SNR with zero "
                 "audio-frame errors over 20 s", "≤ 5.0 dB", snr_text(ours_3a),
                 snr_text(welle_3a)))
    rows.append(("DAB+ EEP-4A service (0xD4D6, 32 kbit/s), same", "≤ 7.5 dB", snr_text(ours_4a),
                 snr_text(welle_4a)))

    # --- Carrier offset: lock and time to first audio (EEP-3A, 20 dB).
    cfo_seconds = 20.0
    ours_cfo = []
    welle_cfo = []
    for hz in (-50000, -35000, -23400, 12345, 37900, 50000):
        path = bench.signal(f"cfo{hz}", cfo_seconds, "--snr", 20, "--cfo", hz)
        ours = bench.run_ours(path, "--subchannel", EEP3A[1])
        first = ours.get("first_audio_s", "none")
        after = (float(first) - float(ours["first_frame_s"])) if first != "none" else None
        ours_cfo.append((hz, errors(ours), first, after))
        folder, _, lines = bench.run_welle(path, cfo_seconds, EEP3A[0])
        counted = bench.count_msc(folder / f"{EEP3A[0]}.msc", EEP3A[2])
        synced = [t for t, line in lines if "Superframe sync succeeded" in line]
        found = [t for t, line in lines if "Found sync" in line]
        welle_cfo.append((hz, errors(counted), synced[0] if synced else None,
                          found[0] if found else None))
        log(f"cfo {hz}: ours {ours_cfo[-1]} welle {welle_cfo[-1]}")
        bench.drop(path)

    def cfo_text(results, ours):
        parts = []
        for hz, e, *times in results:
            if e is None:
                parts.append(f"{hz / 1000:+g} kHz: no audio")
            elif ours:
                parts.append(f"{hz / 1000:+g} kHz: {float(times[0]):.2f} s "
                             f"({times[1]:.2f} s after 1st frame), {e} err")
            else:
                found = f"frame sync {times[1]:.1f} s, " if times[1] is not None else ""
                parts.append(f"{hz / 1000:+g} kHz: {found}audio {times[0]:.1f} s, {e} err")
        return "; ".join(parts)

    rows.append(("carrier offset: lock range / time to first audio (from the signal's start; "
                 "EEP-3A, 20 dB, 20 s)", "±50 kHz; ≤ 0.5 s after the first frame",
                 cfo_text(ours_cfo, True), cfo_text(welle_cfo, False) +
                 " (welle: wall time from its start; it lists services about 6 s in)"))

    # --- Sample-rate offset at 20 dB.
    sro = []
    for ppm in (-100, 100):
        path = bench.signal(f"sro{ppm}", 20.0, "--snr", 20, "--sro", ppm, "--cfo", 2345)
        ours = bench.run_ours(path, "--subchannel", EEP3A[1])
        folder, _, _ = bench.run_welle(path, 20.0, EEP3A[0])
        welle = bench.count_msc(folder / f"{EEP3A[0]}.msc", EEP3A[2])
        sro.append((ppm, fmt_errors(ours), fmt_errors(welle)))
        log(f"sro {ppm}: {sro[-1]}")
        bench.drop(path)
    rows.append(("sample-rate offset (EEP-3A, 20 dB, 20 s)", "±100 ppm, no audio-frame errors",
                 "; ".join(f"{p:+d} ppm: {o}" for p, o, _ in sro),
                 "; ".join(f"{p:+d} ppm: {w}" for p, _, w in sro)))

    # --- Echo inside the guard interval, as strong as the direct path (30 dB).
    echo_ours = []
    echo_welle = []
    for delay in (100, 250, 400, 480, 500):
        path = bench.signal(f"echo{delay}", 16.0, "--snr", 30, "--echo", f"{delay}:0")
        echo_ours.append((delay, fmt_errors(bench.run_ours(path, "--subchannel", EEP3A[1]))))
        if delay >= 400:
            folder, _, _ = bench.run_welle(path, 16.0, EEP3A[0])
            echo_welle.append(
                (delay, fmt_errors(bench.count_msc(folder / f"{EEP3A[0]}.msc", EEP3A[2]))))
        log(f"echo {delay}: ours {echo_ours[-1]} welle {echo_welle[-1:] }")
        bench.drop(path)
    rows.append(("echo inside the guard interval, 0 dB relative gain (EEP-3A, 30 dB, 16 s)",
                 "decodes any echo up to 500 samples",
                 "; ".join(f"{d}: {e}" for d, e in echo_ours),
                 "; ".join(f"{d}: {e}" for d, e in echo_welle)))

    # --- CPU: the FIC and one DAB+ service over the same 20 s of signal (welle-cli: one
    # programme with -p, so its figure includes FAAD2 decoding that programme's AAC).
    path = bench.signal("cpu", 20.0, "--snr", 20)
    ours = bench.run_ours(path, "--subchannel", EEP3A[1])
    ours_cpu = float(ours["cpu_s"])
    _, welle_cpu, _ = bench.run_welle(path, 20.0, EEP3A[0])
    rows.append(("CPU for the FIC + one DAB+ service, whole process, 20 s of signal at 20 dB",
                 "≤ 0.5× welle-cli", f"{ours_cpu:.2f} s = {ours_cpu / welle_cpu:.2f}× welle",
                 f"{welle_cpu:.2f} s (incl. its AAC decoding)"))
    bench.drop(path)

    # --- Clean signal: every byte as fed in.
    path = bench.signal("clean", 16.0, "--snr", 30)
    ours = bench.run_ours(path, "--eti", str(ETI))
    folder, _, _ = bench.run_welle(path, 16.0)
    eti = ETI.read_bytes()
    frames = [eti[i:i + ETI_FRAME] for i in range(0, len(eti) - ETI_FRAME + 1, ETI_FRAME)]
    fibs = {f[32 + 32 * k:64 + 32 * k] for f in frames for k in range(3)}
    dumped = (folder / "dump.fic").read_bytes() if (folder / "dump.fic").exists() else b""
    welle_fibs = [dumped[i:i + 32] for i in range(0, len(dumped) - 31, 32)]
    welle_good = sum(fib in fibs for fib in welle_fibs)
    # Its sub-channel dump against the recording's stream of that sub-channel, looped.
    stream = b"".join(f[32 + 96:32 + 96 + EEP3A[2]] for f in frames)  # sub-channel 5 comes first
    msc = (folder / f"{EEP3A[0]}.msc").read_bytes() if (folder / f"{EEP3A[0]}.msc").exists() \
        else b""
    body = msc[EEP3A[2] * 20:len(msc) - EEP3A[2] * 20]  # away from where it started and stopped
    welle_msc_ok = len(body) > 0 and body in stream * (len(msc) // len(stream) + 2)
    rows.append(("clean signal (30 dB): FIC and sub-channel bytes identical to the ETI fed in",
                 "identical",
                 f"{'identical' if ours.get('identical') == '1' else 'DIFFERENT'} "
                 f"({ours['fic_compared']} FICs, {ours['subchannel_frames_compared']} "
                 f"sub-channel frames; {ours['fic_mismatches']}/{ours['subchannel_mismatches']} "
                 "differ)",
                 f"{welle_good}/{len(welle_fibs)} FIBs as sent; sub-channel 5 dump "
                 f"{'identical' if welle_msc_ok else 'differs'}"))
    bench.drop(path)

    print("| property | goal | ours | welle-cli 2.4 (same run) |")
    print("|---|---|---|---|")
    for row in rows:
        print("| " + " | ".join(row) + " |")
    print(f"\n(run took {time.monotonic() - began:.0f} s; files in {work})" if args.keep else
          f"\n(run took {time.monotonic() - began:.0f} s)")
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
