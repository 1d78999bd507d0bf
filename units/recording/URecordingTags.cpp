#include "recording/URecordingTags.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

#include "core/UTrace.h"

namespace {

// One thread tags the files one after another: a tag may move all of a file's audio (ID3v2
// goes before it), which must not hold up the threads that record.
class TTagQueue {
public:
    void SetWriter(std::shared_ptr<ITagWriter> writer) {
        std::lock_guard guard(FLock);
        FWriter = std::move(writer);
    }
    void Push(const std::string& path, const TRecordingTags& tags) {
        std::lock_guard guard(FLock);
        if (!FWriter) {
            return;
        }
        FJobs.push_back({path, tags, FWriter});
        if (!FThread.joinable()) {
            FThread = std::jthread([this](std::stop_token stop) { Run(stop); });
        }
        FWake.notify_all();
    }
    void Wait() {
        std::unique_lock lock(FLock);
        FIdle.wait(lock, [this] { return FJobs.empty() && !FBusy; });
    }
    ~TTagQueue() {
        // Files reported before the end are still tagged.
        Wait();
        if (FThread.joinable()) {
            FThread.request_stop();
            {
                std::lock_guard guard(FLock);
                FWake.notify_all();
            }
            FThread.join();
        }
    }

private:
    struct TJob {
        std::string Path;
        TRecordingTags Tags;
        std::shared_ptr<ITagWriter> Writer;
    };
    void Run(const std::stop_token& stop) {
        std::unique_lock lock(FLock);
        while (true) {
            FWake.wait(lock, [&] { return !FJobs.empty() || stop.stop_requested(); });
            if (FJobs.empty()) {
                return;
            }
            TJob job = std::move(FJobs.front());
            FJobs.pop_front();
            FBusy = true;
            lock.unlock();
            std::string error;
            if (!job.Writer->Write(job.Path, job.Tags, error)) {
                Trace("Recording tags: " + job.Path + " left untagged (" + error + ")");
            }
            lock.lock();
            FBusy = false;
            FIdle.notify_all();
        }
    }

    std::mutex FLock;
    std::condition_variable FWake;
    std::condition_variable FIdle;
    std::deque<TJob> FJobs;
    std::shared_ptr<ITagWriter> FWriter;
    bool FBusy = false;
    std::jthread FThread;
};

TTagQueue& Queue() {
    static TTagQueue queue;
    return queue;
}

} // namespace

TRecordingTags MakeRecordingTags(std::string_view artist, std::string_view title,
                                 std::string_view station, const std::tm& time) {
    char date[32] = {};
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &time);
    return {std::string(artist), std::string(title), std::string(station), date};
}

TRecordingTags MakeRecordingTags(std::string_view artist, std::string_view title,
                                 std::string_view station) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return MakeRecordingTags(artist, title, station, local);
}

void SetTagWriter(std::shared_ptr<ITagWriter> writer) {
    Queue().SetWriter(std::move(writer));
}

void RecordingFinished(const std::string& path, const TRecordingTags& tags) {
    Queue().Push(path, tags);
}

void WaitForRecordingTags() {
    Queue().Wait();
}
