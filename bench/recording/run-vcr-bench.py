#!/usr/bin/env python3
"""Background recording benchmark: N mounts of a 128 kbit/s MP3 on a local icecast2, recorded
for SECONDS by one tunelark-record process (ended by SIGTERM), then by N streamripper processes
on the same mounts. Prints CPU seconds, peak RSS and bytes sent by the server against bytes
received and written.

Usage: run-vcr-bench.py BUILD_DIR [N=50] [SECONDS=60]
Needs icecast2, ffmpeg and streamripper (apt-get install icecast2 ffmpeg streamripper). As root
icecast2 runs as icecast2:icecast.
"""
import os
import pathlib
import re
import resource
import secrets
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request
import base64


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def admin_stats(port, password):
    request = urllib.request.Request(f"http://127.0.0.1:{port}/admin/stats")
    token = base64.b64encode(f"admin:{password}".encode()).decode()
    request.add_header("Authorization", "Basic " + token)
    with urllib.request.urlopen(request, timeout=5) as reply:
        text = reply.read().decode("utf-8", "replace")
    sent = {}
    for mount, body in re.findall(r'<source mount="([^"]+)">(.*?)</source>', text, re.S):
        match = re.search(r"<total_bytes_sent>(\d+)</total_bytes_sent>", body)
        sent[mount] = int(match.group(1)) if match else 0
    return sent


def access_log_bytes(work, agent_prefix):
    """Bytes icecast sent to listeners whose user agent starts with agent_prefix (one access-log
    line per finished connection: ... "GET /m0 HTTP/1.1" 200 BYTES "referer" "agent" SECONDS)."""
    total = 0
    log = work / "log" / "access.log"
    if not log.exists():
        return 0
    for line in log.read_text(errors="replace").splitlines():
        match = re.search(r'" (\d{3}) (\d+) "[^"]*" "([^"]*)"', line)
        if match and match.group(3).startswith(agent_prefix):
            total += int(match.group(2))
    return total


def rss_kib(pids):
    total = 0
    for pid in pids:
        try:
            for line in open(f"/proc/{pid}/status"):
                if line.startswith("VmRSS:"):
                    total += int(line.split()[1])
        except OSError:
            pass
    return total


def run_measured(commands, seconds, folder_of, terminate_after=False):
    """Starts every command, samples the summed RSS each 0.5 s, waits (or sends SIGTERM after
    SECONDS when terminate_after); returns CPU s, peak MiB and the outputs."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    processes = [subprocess.Popen(c, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                  cwd=folder_of(i)) for i, c in enumerate(commands)]
    peak = 0
    started = time.time()
    deadline = started + seconds + 30
    while any(p.poll() is None for p in processes) and time.time() < deadline:
        peak = max(peak, rss_kib([p.pid for p in processes if p.poll() is None]))
        if terminate_after and time.time() >= started + seconds:
            for p in processes:
                if p.poll() is None:
                    p.terminate()
            break
        time.sleep(0.5)
    outputs = []
    for p in processes:
        if p.poll() is None:
            p.terminate()
        out, _ = p.communicate()
        outputs.append(out.decode("utf-8", "replace"))
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return cpu, peak / 1024.0, outputs


def folder_bytes(path):
    return sum(f.stat().st_size for f in pathlib.Path(path).rglob("*") if f.is_file())


def main():
    build = pathlib.Path(sys.argv[1]).resolve()
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 50
    seconds = int(sys.argv[3]) if len(sys.argv) > 3 else 60
    tool = build / "tools" / "tunelark-record" / "tunelark-record"
    for program in ("icecast2", "ffmpeg", "streamripper"):
        if shutil.which(program) is None:
            sys.exit(f"{program} is missing")
    work = pathlib.Path(tempfile.mkdtemp(prefix="tunelark-vcr-bench-"))
    os.chmod(work, 0o777)
    (work / "log").mkdir()
    os.chmod(work / "log", 0o777)
    port = free_port()
    source_pw, admin_pw = secrets.token_hex(8), secrets.token_hex(8)
    owner = ("<changeowner><user>icecast2</user><group>icecast</group></changeowner>"
             if os.geteuid() == 0 else "")
    (work / "icecast.xml").write_text(f"""<icecast>
 <location>bench</location><admin>bench@localhost</admin>
 <limits><clients>{4 * count + 10}</clients><sources>{count + 5}</sources><threadpool>8</threadpool>
  <queue-size>1048576</queue-size><client-timeout>30</client-timeout><header-timeout>5</header-timeout>
  <source-timeout>10</source-timeout><burst-on-connect>1</burst-on-connect><burst-size>65535</burst-size></limits>
 <authentication><source-password>{source_pw}</source-password><admin-user>admin</admin-user>
  <admin-password>{admin_pw}</admin-password></authentication>
 <hostname>127.0.0.1</hostname>
 <listen-socket><port>{port}</port><bind-address>127.0.0.1</bind-address></listen-socket>
 <paths><basedir>/usr/share/icecast2</basedir><logdir>{work}/log</logdir>
  <webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>
 <logging><accesslog>access.log</accesslog><errorlog>error.log</errorlog><loglevel>1</loglevel></logging>
 <security><chroot>0</chroot>{owner}</security>
</icecast>
""")
    children = []
    try:
        children.append(subprocess.Popen(["icecast2", "-c", str(work / "icecast.xml")],
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(1.5)
        # One minute of 128 kbit/s MP3 made once, looped by every feeder without re-encoding.
        clip = work / "clip.mp3"
        subprocess.run(["ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "anoisesrc=d=90:c=pink:r=44100:a=0.2", "-c:a", "libmp3lame", "-b:a", "128k",
                        str(clip)], check=True)
        mounts = [f"/m{i}" for i in range(count)]
        for mount in mounts:
            children.append(subprocess.Popen(
                ["ffmpeg", "-loglevel", "quiet", "-re", "-stream_loop", "-1", "-i", str(clip),
                 "-c", "copy", "-content_type", "audio/mpeg", "-f", "mp3",
                 f"icecast://source:{source_pw}@127.0.0.1:{port}{mount}"],
                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        deadline = time.time() + 90  # a loaded machine starts 50 feeders slowly
        while time.time() < deadline and len(admin_stats(port, admin_pw)) < count:
            time.sleep(0.5)
        if len(admin_stats(port, admin_pw)) < count:
            sys.exit("not every mount came up")
        urls = [f"http://127.0.0.1:{port}{m}" for m in mounts]

        results = {}
        # Tunelark: one process, every mount.
        out_dir = work / "tunelark"
        # TUNELARK_BENCH_WRAP="perf record -g -o FILE --" profiles the recorder.
        wrap = os.environ.get("TUNELARK_BENCH_WRAP", "").split()
        cpu, peak, outputs = run_measured(
            [wrap + [str(tool), "--dir", str(out_dir / "files"), "--name-scheme", "%station"] + urls],
            seconds, lambda i: str(work), terminate_after=True)
        time.sleep(2)
        sent = access_log_bytes(work, "HbbTV")
        received = sum(int(x) for x in re.findall(r"^received (\d+)", outputs[0], re.M))
        written = folder_bytes(out_dir / "files")
        results["tunelark"] = (cpu, peak, sent, received, written)

        # streamripper: one process per mount.
        commands, folders = [], []
        for i, url in enumerate(urls):
            folder = work / "streamripper" / f"m{i}"
            folder.mkdir(parents=True)
            folders.append(str(folder))
            commands.append(["streamripper", url, "-d", str(folder), "-l", str(seconds), "-a",
                             "--quiet", "--codeset-filesys=UTF-8", "--codeset-id3=UTF-8",
                             "--codeset-metadata=UTF-8"])
        os.environ.setdefault("LC_ALL", "C.UTF-8")
        cpu, peak, _ = run_measured(commands, seconds, lambda i: folders[i])
        time.sleep(2)
        sent = access_log_bytes(work, "Streamripper")
        written = folder_bytes(work / "streamripper")
        results["streamripper"] = (cpu, peak, sent, None, written)

        print("server sent: bytes icecast logged for the recorder's connections (HTTP head and ICY"
              " metadata included); audio recv: bytes the sources delivered without metadata")
        print(f"{count} recordings of 128 kbit/s MP3 for {seconds} s on 127.0.0.1 ({os.cpu_count()} cores)")
        print(f"{'recorder':<14}{'CPU s':>8}{'peak RSS MiB':>14}{'server sent':>14}"
              f"{'audio recv':>14}{'written':>14}{'written/sent':>14}")
        for name, (cpu, peak, sent, received, written) in results.items():
            print(f"{name:<14}{cpu:>8.2f}{peak:>14.1f}{sent:>14}{received if received is not None else '-':>14}"
                  f"{written:>14}{written / sent if sent else 0:>14.4f}")
        tl, sr = results["tunelark"], results["streamripper"]
        print(f"CPU ratio tunelark/streamripper: {tl[0] / sr[0] if sr[0] else float('nan'):.3f}")
        if tl[3] is not None:
            print(f"tunelark audio received vs written: {tl[3]} vs {tl[4]} (difference {tl[3] - tl[4]})")
    finally:
        for child in children:
            child.terminate()
        for child in children:
            try:
                child.wait(timeout=5)
            except subprocess.TimeoutExpired:
                child.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
