// Capture from a sound server that fails under it: killed (the connection
// ends) or stopped with SIGSTOP (it no longer answers). Each case runs its own
// daemon (sound_server.sh), named to the capture through PULSE_SERVER, so the
// other capture tests keep theirs.

#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "capture_probe.h"
#include "dorvane/sysAudioCaptureThread.h"
#include "pellix/MemMq.h"

namespace {

using Clock = std::chrono::steady_clock;
using Probe = sysAudioCaptureThreadProbe;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// A daemon of the test's own for as long as the object lives; PULSE_SERVER
// names it meanwhile.
class PrivateSoundServer {
public:
    explicit PrivateSoundServer(const std::string& name) : dir_(std::string(DORVANE_TEST_OUTPUT_DIR) + "/" + name) {
        if (const char* old = getenv("PULSE_SERVER")) saved_ = old;
        hadSaved_ = getenv("PULSE_SERVER") != nullptr;
        if (script("start") != 0) return;
        std::ifstream(dir_ + "/pid") >> pid_;
        setenv("PULSE_SERVER", ("unix:" + dir_ + "/native").c_str(), 1);
    }
    ~PrivateSoundServer() {
        if (hadSaved_) {
            setenv("PULSE_SERVER", saved_.c_str(), 1);
        } else {
            unsetenv("PULSE_SERVER");
        }
        // A stopped daemon would hold the signal that ends it.
        if (pid_ > 0) ::kill(pid_, SIGCONT);
        script("stop");
    }
    bool ok() const { return pid_ > 0; }
    void signal(int number) const { ::kill(pid_, number); }

private:
    int script(const char* command) const {
        const std::string line =
            std::string("sh \"") + DORVANE_SOUND_SERVER_SCRIPT + "\" " + command + " \"" + dir_ + "\"";
        return std::system(line.c_str());
    }

    std::string dir_;
    std::string saved_;
    bool hadSaved_ = false;
    pid_t pid_ = 0;
};

enum class Ending { Alone, StopAndWait, Delete };

struct ServerFaultCase {
    const char* name;
    int signal;        // what happens to the server
    bool beforeStart;  // else after a second of capture
    Ending ending;
};

// Every way out must be prompt: the capture loop's pass is 25 ms, and the
// bound leaves room for a loaded machine while staying well below the 5 s a
// wait on a hung server could take.
constexpr double kPromptSeconds = 2.0;

TEST(SoundServerFaults, TheCaptureEndsPromptly) {
    const ServerFaultCase cases[] = {
        {"a server killed mid-capture ends the capture by itself", SIGKILL, false, Ending::Alone},
        {"a server that hangs before start: stop and wait return at once", SIGSTOP, true, Ending::StopAndWait},
        {"a server that hangs mid-capture: deleting the capture returns at once", SIGSTOP, false, Ending::Delete},
    };
    int index = 0;
    for (const ServerFaultCase& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateSoundServer server("fault_server_" + std::to_string(index++));
        ASSERT_TRUE(server.ok());
        CMemMq queue(1 << 22);
        auto capture = std::make_unique<sysAudioCaptureThread>();
        capture->init(&queue);
        if (c.beforeStart) server.signal(c.signal);
        capture->start();
        if (!c.beforeStart) {
            std::this_thread::sleep_for(std::chrono::seconds(1));
            unsigned char frame[4];
            ASSERT_TRUE(queue.Dequeue(frame, sizeof frame)) << "nothing was captured before the fault";
            server.signal(c.signal);
        }
        // Long enough for the capture to be inside its wait on the server.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto asked = Clock::now();
        switch (c.ending) {
        case Ending::Alone:
            EXPECT_TRUE(capture->wait(static_cast<unsigned long>(kPromptSeconds * 1000)))
                << "the capture went on after its server had gone";
            EXPECT_EQ(Probe::finished(*capture), 1);
            EXPECT_EQ(Probe::ready(*capture), 0);
            EXPECT_EQ(Probe::stopFlag(*capture), 0);
            break;
        case Ending::StopAndWait:
            capture->stop();
            EXPECT_TRUE(capture->wait());
            EXPECT_EQ(Probe::finished(*capture), 1);
            break;
        case Ending::Delete:
            capture.reset();
            break;
        }
        EXPECT_LT(secondsSince(asked), kPromptSeconds);
        capture.reset();
    }
}

TEST(SoundServerFaults, TheRecorderReportsARecordingCutShortByALostServer) {
    PrivateSoundServer server("fault_server_recorder");
    ASSERT_TRUE(server.ok());
    const std::string wav = std::string(DORVANE_TEST_OUTPUT_DIR) + "/recorder_fault_test.wav";
    const std::string command =
        std::string("exec \"") + DORVANE_DEMO_PROGRAM + "\" record --seconds 8 \"" + wav + "\" 2>&1";
    const auto started = Clock::now();
    FILE* demo = popen(command.c_str(), "r");
    ASSERT_NE(demo, nullptr);
    std::thread killer([&server] {
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        server.signal(SIGKILL);
    });
    std::string output;
    char buffer[256];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, demo)) > 0;) output.append(buffer, n);
    const int status = pclose(demo);
    const double seconds = secondsSince(started);
    killer.join();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << "status " << status << "\n" << output;
    EXPECT_NE(output.find("ended early"), std::string::npos) << output;
    EXPECT_LT(seconds, 6.0) << output;
}

}  // namespace
