#pragma once

// Installs the platform's implementations of the core's outside-world services: HTTP downloads
// (libcurl) and the desktop opener (xdg-open). Called once at start by every program and by the
// main of every test binary that uses them, before any worker thread runs.
void InstallPlatformServices();
