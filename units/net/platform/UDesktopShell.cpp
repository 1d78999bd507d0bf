#include "net/platform/UDesktopShell.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

bool TDesktopShell::Open(const std::string& target) {
    if (target.empty()) {
        return false;
    }
    // A leading "-" would be taken as an option by the opener.
    std::string argument = target.front() == '-' ? "./" + target : target;
    std::string opener = "xdg-open";
    char* const argv[] = {opener.data(), argument.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, opener.c_str(), nullptr, nullptr, argv, environ) != 0) {
        return false;
    }
    // xdg-open hands the target over and exits quickly; reap it so no zombie stays.
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
