#pragma once
// What a capture records from a real sound system, and the check that it
// holds a tone. Shared by the tests that record a sound server natively and
// through Wine's audio driver: the same tone must arrive in both, whatever
// the device's sample format.

#include <cstddef>
#include <vector>

#include "capture/audio_device.h"

namespace dorvane::testing {

struct Recording {
    std::vector<unsigned char> bytes;
    double seconds = 0;  // from the capture's start to its end
    bool ended = false;  // the capture ended within its time after stop()
};

// Runs sysAudioCaptureThread for about `seconds` with a consumer thread
// emptying the queue, as the capture application does. `frameBytes` is the
// size of one frame of the device's format.
Recording record(double seconds, std::size_t frameBytes);

// The recording's samples, interleaved as captured, as fractions of full
// scale: 16-bit integer PCM and 32-bit float. Other formats give nothing
// (and a test failure).
std::vector<double> normalizedSamples(const std::vector<unsigned char>& bytes, const MixFormat& format);

// Expects a sine of `hz` at `amplitude` (of full scale), alike in every
// channel, to arrive within the first three fifths of the recording and to
// last for a second: its peak within 5 % of full scale of the amplitude and
// its zero crossings within 5 % of twice the frequency.
void expectTone(const std::vector<double>& samples, const MixFormat& format, double hz, double amplitude);

}  // namespace dorvane::testing
