// Tests of code that must never wait on a named pipe: after a few seconds the
// watchdog opens the pipe's other end (again and again until it is dropped),
// so code that does block on it (the fault looked for) goes on and the test
// fails instead of hanging the run. POSIX only: Windows has no named pipes
// among its files. Header-only, for the launcher's tests too.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace zevrik::test {

class PipeWatchdog {
public:
    explicit PipeWatchdog(std::filesystem::path pipe, std::chrono::milliseconds after = std::chrono::seconds(5))
        : pipe_(std::move(pipe)), after_(after), thread_([this] { watch(); }) {}
    ~PipeWatchdog() {
        {
            std::lock_guard lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    PipeWatchdog(const PipeWatchdog&) = delete;
    PipeWatchdog& operator=(const PipeWatchdog&) = delete;

    // Whether something waited on the pipe long enough to need freeing.
    bool fired() const { return fired_; }

private:
    void watch() {
        std::unique_lock lock(mutex_);
        if (wake_.wait_for(lock, after_, [this] { return done_; })) return;
        fired_ = true;
        // Read and write at once: frees a waiting reader and a waiting writer
        // alike, and never waits itself.
        do {
            const int fd = ::open(pipe_.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) ::close(fd);
        } while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return done_; }));
    }

    std::filesystem::path pipe_;
    std::chrono::milliseconds after_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    std::atomic<bool> fired_{false};
    std::thread thread_;
};

}  // namespace zevrik::test
