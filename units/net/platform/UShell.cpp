#include "core/UShell.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

void ShellOpen(const std::string& target) {
    if (target.empty()) {
        return;
    }
    // A leading "-" would be taken as an option by the opener.
    const std::string argument = target.front() == '-' ? "./" + target : target;
    const char* opener = "xdg-open";
    char* const argv[] = {const_cast<char*>(opener), const_cast<char*>(argument.c_str()), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, opener, nullptr, nullptr, argv, environ) == 0) {
        // xdg-open hands the target over and exits quickly; reap it so no zombie stays.
        int status = 0;
        waitpid(child, &status, 0);
    }
}
