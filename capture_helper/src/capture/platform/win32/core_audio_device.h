#pragma once
// The Core Audio device with a choice of endpoint. The library always records
// the default output's mix through loopback; the default input endpoint
// exists for tests, because Wine's audio driver records from an input (such
// as a sound server's monitor source) but has no loopback capture client, so
// only there does the packet loop run for real under Wine. A microphone
// recorder could use it as well.

#include <memory>

#include "capture/audio_device.h"

namespace dorvane {

enum class CoreAudioEndpoint {
    OutputLoopback,  // the default render endpoint, loopback stream
    DefaultInput,    // the default capture endpoint, an ordinary stream
};

std::unique_ptr<AudioDevice> createCoreAudioDevice(CoreAudioEndpoint endpoint);

}  // namespace dorvane
