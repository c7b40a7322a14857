// The capture thread's device and clock, replaceable for tests.

#include <utility>

#include "capture/audio_device.h"
#include "time/system_clock.h"

namespace dorvane {

namespace {

// The pair the capture thread uses when no test has replaced it: the platform's system audio
// device and the microsecond clock.
CaptureEnvironment systemEnvironment() {
    return CaptureEnvironment{&createSystemAudioDevice, &currentTimeMicros};
}

CaptureEnvironment& environment() {
    // Built from the system pair on first use, and the language makes that first initialization
    // thread-safe; captureEnvironment reads this one object and setCaptureEnvironment writes it.
    static CaptureEnvironment current = systemEnvironment();
    return current;
}

}  // namespace

const CaptureEnvironment& captureEnvironment() {
    return environment();
}

void setCaptureEnvironment(CaptureEnvironment replacement) {
    CaptureEnvironment system = systemEnvironment();
    // An empty member falls back to the system one, so a test can replace only the device or only
    // the clock; run calls both members without checking them.
    if (!replacement.createDevice) replacement.createDevice = std::move(system.createDevice);
    if (!replacement.clockMicros) replacement.clockMicros = std::move(system.clockMicros);
    environment() = std::move(replacement);
}

}  // namespace dorvane
