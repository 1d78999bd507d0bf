#include <gtest/gtest.h>

#include "platform/UPlatformServices.h"

// main() of the test binaries that link the platform: its services are installed first, as the
// program does at start.
int main(int argc, char** argv) {
    InstallPlatformServices();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
