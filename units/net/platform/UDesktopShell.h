#pragma once

#include "core/UShell.h"

// Opens targets with xdg-open, started without a shell.
class TDesktopShell final : public IShell {
public:
    bool Open(const std::string& target) override;
};
