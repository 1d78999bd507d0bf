#!/usr/bin/env python3
"""Checks that includes in units/ only go down the layers and that outside libraries appear
only in their folders. Usage: check-layers.py SOURCE_DIR. Prints each violation; exit 1 if any."""
import pathlib
import re
import sys

# Lower folders first: a folder may include itself and any folder before it.
ORDER = ["core", "engine", "streams", "net", "directory", "recording", "dab", "services", "map",
         "player", "visuals", "ui"]
PLATFORM_HEADERS = re.compile(
    r"#\s*include\s*<(libav|libsw|SDL|curl/|neaacdec|dlfcn|spawn\.h|sys/socket|netinet|"
    r"arpa/|netdb|openssl/|taglib/)")
QT_HEADERS = re.compile(r"#\s*include\s*<Q[A-Za-z]")
OURS = re.compile(r'#\s*include\s*"([a-z]+)/([^"]+)"')


def main() -> int:
    root = pathlib.Path(sys.argv[1]) / "units"
    problems = []
    for path in sorted(root.rglob("*")):
        if path.suffix not in (".h", ".cpp"):
            continue
        rel = path.relative_to(root)
        folder = rel.parts[0]
        platform = "platform" in rel.parts
        for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
            where = f"units/{rel}:{number}"
            if PLATFORM_HEADERS.search(line) and not platform:
                problems.append(f"{where}: platform header outside a platform folder")
            if QT_HEADERS.search(line) and folder != "ui":
                problems.append(f"{where}: Qt header outside units/ui")
            match = OURS.search(line)
            if not match:
                continue
            target = match.group(1)
            if target == "rtkdab":
                problems.append(f"{where}: private header of the tuner library")
                continue
            if target not in ORDER or folder not in ORDER:
                continue
            if ORDER.index(target) > ORDER.index(folder):
                problems.append(f"{where}: {folder} includes the higher layer {target}")
            if match.group(2).startswith("platform/") and not platform and folder != "ui":
                problems.append(f"{where}: toolkit-free code includes a platform header")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
