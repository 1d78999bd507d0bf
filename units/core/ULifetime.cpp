/*
 * A TLifetime owns a shared state whose Alive flag End clears under the state's lock, and the
 * destructor calls End. Tokens observe that state without owning it, so Alive reports false once
 * the owner has ended or been destroyed.
 */
#include "core/ULifetime.h"

#include "core/UUiThread.h"

TLifetime::TLifetime() : FState(std::make_shared<TState>()) {}

TLifetime::~TLifetime() {
    End();
}

void TLifetime::End() {
    std::lock_guard guard(FState->Lock);
    FState->Alive = false;
}

bool TLifetime::Ended() const {
    return !FState->Alive;
}

TLifetimeToken TLifetime::Token() const {
    return TLifetimeToken(FState);
}

bool TLifetimeToken::Alive() const {
    const auto state = FState.lock();
    return state && state->Alive;
}

void TLifetimeToken::Post(std::function<void()> work) const {
    if (!Alive()) {
        return;
    }
    // The task carries a copy of the token and runs the work through it, skipping everything once
    // the UI thread reports termination.
    UiThread().Post([token = *this, work = std::move(work)] {
        if (UiThread().Terminating()) {
            return;
        }
        (void)token.Run(work);
    });
}
