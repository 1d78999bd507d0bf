#include "core/UTrace.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex& SinkLock() {
    static std::mutex lock;
    return lock;
}

TTraceSink& Sink() {
    static TTraceSink sink;
    return sink;
}

bool TraceToStderr() {
    static const bool enabled = [] {
        const char* value = std::getenv("TUNELARK_TRACE");
        return value != nullptr && std::strcmp(value, "1") == 0;
    }();
    return enabled;
}

} // namespace

void Trace(std::string_view line) {
    std::lock_guard guard(SinkLock());
    if (Sink()) {
        Sink()(line);
    } else if (TraceToStderr()) {
        std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
    }
}

TTraceSink SetTraceSink(TTraceSink sink) {
    std::lock_guard guard(SinkLock());
    TTraceSink previous = std::move(Sink());
    Sink() = std::move(sink);
    return previous;
}
