#include <gtest/gtest.h>

#include "directory/UDirectoryService.h"
#include "platform/UPlatformServices.h"

// main() of the test binaries that link the platform: its services are installed first, as the
// program does at start.
int main(int argc, char** argv) {
    InstallPlatformServices();
    // Tests never ask the public directory: they name their loopback servers in the settings.
    SetDirectoryResolver(nullptr);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
