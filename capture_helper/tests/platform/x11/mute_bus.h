#pragma once
// Something at a bus's address that takes connections and never answers as a
// bus: a hung process, or one that is no bus at all. It says nothing, or it
// lets the client authenticate and then says nothing more, so that the
// greeting every bus client sends first is never answered. Each connection
// is held for some seconds and then closed, as a process that gives up
// would, so that a client that waits for it without end is let go (and the
// test that shows it fails rather than hangs).

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace dorvane::testing {

class MuteBus {
public:
    enum class Mode { Silent, AuthenticatesOnly };

    MuteBus() = default;
    ~MuteBus() { stop(); }
    MuteBus(const MuteBus&) = delete;
    MuteBus& operator=(const MuteBus&) = delete;

    // Listens on a Unix socket at `path`; false if it could not.
    bool start(const std::string& path, Mode mode, std::chrono::seconds holdFor = std::chrono::seconds(10));
    void stop();
    // The address a bus client is given.
    std::string address() const { return "unix:path=" + path_; }
    // The connections taken so far, and those that got as far as the
    // greeting.
    int connections() const { return connections_; }
    int greeted() const { return greeted_; }

private:
    void serve();

    Mode mode_ = Mode::Silent;
    std::chrono::seconds holdFor_{};
    std::string path_;
    int listener_ = -1;
    int wake_[2] = {-1, -1};
    std::thread thread_;
    std::atomic<int> connections_{0};
    std::atomic<int> greeted_{0};
};

}  // namespace dorvane::testing
