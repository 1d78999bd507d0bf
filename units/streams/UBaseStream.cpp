#include "streams/UBaseStream.h"

#include <utility>

TBaseStream::TBaseStream(std::string url, TDataCallback callback)
    : FUrl(std::move(url)), FCallback(std::move(callback)) {
    MarkData();
}

TBaseStream::~TBaseStream() {
    StopThread();
}

void TBaseStream::StartThread() {
    FThread = std::jthread([this](std::stop_token stop) { Run(stop); });
}

void TBaseStream::Run(std::stop_token stop) {
    try {
        Execute(stop);
    } catch (...) {
        // A source that fails inside ends like one that lost its connection.
        FConnected = false;
    }
    FEnded = true;
}

void TBaseStream::RequestStop() {
    FThread.request_stop();
}

void TBaseStream::StopThread() {
    if (FThread.joinable()) {
        FThread.request_stop();
        FThread.join();
    }
}
