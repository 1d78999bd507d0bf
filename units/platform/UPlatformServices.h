#pragma once

// Installs the platform's implementations of the core's outside-world services: HTTP downloads
// (libcurl) and the desktop opener (xdg-open). Called once at start by every program and by the
// main of every test binary that uses them, before any worker thread runs.
void InstallPlatformServices();

// Installs the writer of recording tags (TagLib): every finished recording file is tagged.
// Separate from the services above: programs that record call it at start; test binaries
// install it where they check tags, so other tests compare recorded bytes exactly.
void InstallRecordingTags();
