#pragma once

#include <memory>
#include <string>

// The desktop's handler for files, folders, web addresses and mail links. The platform installs
// one at start-up; tests install a fake that records what was opened.
class IShell {
public:
    virtual ~IShell() = default;
    // Hands target to the default handler as a single argument, never through a shell. True when
    // the handler took it.
    virtual bool Open(const std::string& target) = 0;
};

void SetShell(std::shared_ptr<IShell> shell);

// Opens target with the installed handler; false when none is installed or it refused.
bool ShellOpen(const std::string& target);
