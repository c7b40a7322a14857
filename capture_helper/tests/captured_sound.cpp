/*
 * Records a live sound system through sysAudioCaptureThread while a consumer thread drains the
 * shared queue, then turns the bytes into samples and checks them for a steady tone. record owns
 * the queue, the consumer and the capture, and it sets the done flag only after the capture has
 * ended, so every byte enqueued is collected. normalizedSamples understands only 16-bit integer
 * and 32-bit float samples. expectTone finds the tone's onset before it measures the peak, the
 * zero crossings and channel agreement over one second.
 */
#include "captured_sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>

#include "dorvane/sysAudioCaptureThread.h"
#include "pellix/MemMq.h"

namespace dorvane::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Where a tone counts as begun: about 1000 in 16-bit samples.
constexpr double kOnsetLevel = 0.03;

}  // namespace

Recording record(double seconds, std::size_t frameBytes) {
    CMemMq queue(1 << 22);
    std::atomic<bool> done{false};
    Recording recording;
    std::thread consumer([&] {
        // Whole chunks are taken while the queue holds that much; otherwise the remainder is taken
        // frame by frame.
        std::vector<unsigned char> chunk(frameBytes * 960);  // 20 ms at 48 kHz
        std::vector<unsigned char> frame(frameBytes);
        for (;;) {
            // done is read before the queue is tried, so the consumer returns only after a pass
            // that began after done was set and found nothing.
            const bool last = done.load();
            if (queue.Dequeue(chunk.data(), static_cast<int>(chunk.size()))) {
                recording.bytes.insert(recording.bytes.end(), chunk.begin(), chunk.end());
                continue;
            }
            bool any = false;
            while (queue.Dequeue(frame.data(), static_cast<int>(frameBytes))) {
                recording.bytes.insert(recording.bytes.end(), frame.begin(), frame.end());
                any = true;
            }
            if (last && !any) return;
            if (!any) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    sysAudioCaptureThread capture;
    capture.init(&queue);
    // Taken before start(), so seconds includes the capture's startup.
    const auto started = Clock::now();
    capture.start();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    capture.stop();
    recording.ended = capture.wait(2000);
    recording.seconds = std::chrono::duration<double>(Clock::now() - started).count();
    done = true;
    consumer.join();
    return recording;
}

std::vector<double> normalizedSamples(const std::vector<unsigned char>& bytes, const MixFormat& format) {
    std::vector<double> samples;
    if (format.formatTag == 1 && format.bitsPerSample == 16) {
        samples.resize(bytes.size() / 2);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            std::int16_t value;
            std::memcpy(&value, &bytes[2 * i], 2);
            // Divided by 32768, so values fall in [-1, 1).
            samples[i] = value / 32768.0;
        }
    } else if (format.formatTag == 3 && format.bitsPerSample == 32) {
        samples.resize(bytes.size() / 4);
        for (std::size_t i = 0; i < samples.size(); ++i) {
            float value;
            std::memcpy(&value, &bytes[4 * i], 4);
            samples[i] = value;
        }
    } else {
        ADD_FAILURE() << "no samples of format " << format.formatTag << " with " << format.bitsPerSample << " bits";
    }
    return samples;
}

void expectTone(const std::vector<double>& samples, const MixFormat& format, double hz, double amplitude) {
    const std::size_t channels = format.channels, rate = format.samplesPerSec;
    ASSERT_GT(channels, 0u);
    // The tone begins once the player's first samples have passed the
    // server; it is looked for, not assumed.
    std::size_t onset = 0;
    while (onset < samples.size() && std::abs(samples[onset]) < kOnsetLevel) ++onset;
    // Rounded down to the first sample of its frame. With 2 channels, 7 becomes 6.
    onset = onset / channels * channels;
    ASSERT_LT(onset, samples.size() / 5 * 3) << "the tone did not arrive";
    // A second from just after its start: the tone at its amplitude, in all
    // channels alike, crossing zero twice per period.
    const std::size_t begin = onset + channels * rate / 10, count = channels * rate;
    ASSERT_GE(samples.size(), begin + count) << "the tone did not last a second";
    double peak = 0;
    int crossings = 0, differing = 0;
    for (std::size_t i = begin; i < begin + count; i += channels) {
        peak = std::max(peak, std::abs(samples[i]));
        for (std::size_t c = 1; c < channels; ++c)
            if (samples[i + c] != samples[i]) {
                ++differing;
                break;
            }
        // Counts sign changes of the first channel between consecutive frames, so a 440 Hz tone
        // gives about 880 in the second.
        if (i >= begin + channels && (samples[i - channels] < 0) != (samples[i] < 0)) ++crossings;
    }
    EXPECT_NEAR(peak, amplitude, 0.05);
    EXPECT_NEAR(crossings, 2 * hz, 0.05 * 2 * hz);
    EXPECT_EQ(differing, 0) << "frames whose channels differ";
}

}  // namespace dorvane::testing
