#include "core/UShell.h"

#include <mutex>
#include <utility>

namespace {

std::mutex& ShellLock() {
    static std::mutex lock;
    return lock;
}
std::shared_ptr<IShell>& InstalledShell() {
    static std::shared_ptr<IShell> shell;
    return shell;
}

} // namespace

void SetShell(std::shared_ptr<IShell> shell) {
    std::lock_guard guard(ShellLock());
    InstalledShell() = std::move(shell);
}

bool ShellOpen(const std::string& target) {
    std::shared_ptr<IShell> shell;
    {
        std::lock_guard guard(ShellLock());
        shell = InstalledShell();
    }
    return shell && !target.empty() && shell->Open(target);
}
