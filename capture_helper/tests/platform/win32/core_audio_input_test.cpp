// The capture thread's packet loop on a real Core Audio device. Under Wine
// the output's loopback stream has no capture client, so the device is
// opened on the default input endpoint instead: the tests' sound server
// (PULSE_SERVER) with a 440 Hz sine at half of full scale playing into its
// null sink, whose monitor is the default source. Every packet call, the
// buffer event and the release of the device then run for real, and the tone
// must come out of the queue.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "capture/audio_device.h"
#include "capture/platform/win32/core_audio_device.h"
#include "captured_sound.h"

namespace {

using dorvane::AudioDevice;
using dorvane::BufferWait;
using dorvane::CoreAudioEndpoint;
using dorvane::MixFormat;

constexpr double kToneHz = 440.0;
constexpr double kAmplitude = 0.5;

// What the capture thread did with the device it created.
struct Traffic {
    int devices = 0, started = 0, stopped = 0, destroyed = 0;
    int packets = 0, released = 0, signalled = 0;
    unsigned long long frames = 0;
    bool outOfOrder = false;  // a release without a packet, or a packet before the last release
    std::string failure;      // the device's last failure when it was destroyed
};

// The real device, its calls passed through and noted.
class TracedDevice final : public AudioDevice {
public:
    TracedDevice(std::unique_ptr<AudioDevice> device, Traffic& traffic)
        : device_(std::move(device)), traffic_(traffic) {
        ++traffic_.devices;
    }
    ~TracedDevice() override {
        traffic_.failure = device_->failure();
        device_.reset();
        ++traffic_.destroyed;
    }
    void watchStop(const std::atomic<std::int32_t>& stop) override { device_->watchStop(stop); }
    bool open(MixFormat& format) override { return device_->open(format); }
    bool bufferFrames(std::uint32_t& frames) override { return device_->bufferFrames(frames); }
    bool start() override {
        const bool started = device_->start();
        if (started) ++traffic_.started;
        return started;
    }
    void stop() override {
        ++traffic_.stopped;
        device_->stop();
    }
    BufferWait waitForBuffer(std::uint32_t timeoutMs) override {
        const BufferWait wait = device_->waitForBuffer(timeoutMs);
        if (wait == BufferWait::Signalled) ++traffic_.signalled;
        return wait;
    }
    bool nextPacketFrames(std::uint32_t& frames) override { return device_->nextPacketFrames(frames); }
    bool getPacket(const unsigned char*& data, std::uint32_t& frames) override {
        if (holding_) traffic_.outOfOrder = true;
        const bool got = device_->getPacket(data, frames);
        if (got) {
            holding_ = true;
            ++traffic_.packets;
        }
        return got;
    }
    bool releasePacket(std::uint32_t frames) override {
        if (!holding_) traffic_.outOfOrder = true;
        holding_ = false;
        const bool released = device_->releasePacket(frames);
        if (released) {
            ++traffic_.released;
            traffic_.frames += frames;
        }
        return released;
    }
    std::string failure() const override { return device_->failure(); }

private:
    std::unique_ptr<AudioDevice> device_;
    Traffic& traffic_;
    bool holding_ = false;
};

// Captures start on the traced input device while it lives.
class InputCapture {
public:
    InputCapture() {
        dorvane::setCaptureEnvironment({[this] {
            return std::make_unique<TracedDevice>(dorvane::createCoreAudioDevice(CoreAudioEndpoint::DefaultInput),
                                                  traffic);
        }});
    }
    ~InputCapture() { dorvane::setCaptureEnvironment({}); }
    Traffic traffic;
};

TEST(CoreAudioInput, ATonePlayingIntoTheSoundServerComesThroughThePacketLoop) {
    MixFormat format;
    {
        std::unique_ptr<AudioDevice> device = dorvane::createCoreAudioDevice(CoreAudioEndpoint::DefaultInput);
        ASSERT_TRUE(device->open(format)) << device->failure();
    }
    EXPECT_EQ(format.samplesPerSec, 48000u);
    EXPECT_EQ(format.channels, 2u);
    ASSERT_EQ(format.blockAlign, format.channels * format.bitsPerSample / 8);

    InputCapture input;
    const dorvane::testing::Recording recording = dorvane::testing::record(4.0, format.blockAlign);
    ASSERT_TRUE(recording.ended) << "the capture did not end after stop";
    const Traffic& traffic = input.traffic;
    // One device, started, asked to stop by the thread and destroyed, with
    // no call failing on the way.
    EXPECT_EQ(traffic.devices, 1);
    EXPECT_EQ(traffic.started, 1);
    EXPECT_EQ(traffic.stopped, 1);
    EXPECT_EQ(traffic.destroyed, 1);
    EXPECT_EQ(traffic.failure, "");
    // The buffer event came, and each packet was released before the next.
    EXPECT_GT(traffic.signalled, 0);
    EXPECT_GT(traffic.packets, 0);
    EXPECT_EQ(traffic.released, traffic.packets);
    EXPECT_FALSE(traffic.outOfOrder);
    // Whole frames, about as many as the time the capture ran (the device
    // buffer and a loaded machine leave room either way).
    EXPECT_EQ(recording.bytes.size() % format.blockAlign, 0u);
    const double audio = static_cast<double>(recording.bytes.size()) / format.blockAlign / format.samplesPerSec;
    EXPECT_GT(audio, 0.5 * recording.seconds) << audio << " s of audio in " << recording.seconds << " s";
    EXPECT_LT(audio, 1.5 * recording.seconds) << audio << " s of audio in " << recording.seconds << " s";
    dorvane::testing::expectTone(dorvane::testing::normalizedSamples(recording.bytes, format), format, kToneHz,
                                 kAmplitude);
}

}  // namespace
