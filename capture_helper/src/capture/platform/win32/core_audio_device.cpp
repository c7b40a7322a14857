// The system's audio on Windows: shared-mode loopback capture of the default
// render endpoint through Core Audio, driven by the client's buffer event.
// The same device can record the default capture endpoint instead (see
// core_audio_device.h).

#include <windows.h>

#include <audioclient.h>
#include <mmdeviceapi.h>

#include <cstdio>
#include <string>

#include "capture/platform/win32/core_audio_device.h"

namespace dorvane {

namespace {

// Loopback capture of a render device, signalled through an event; an input
// device is recorded without the loopback flag.
constexpr DWORD kStreamFlags = AUDCLNT_STREAMFLAGS_LOOPBACK | AUDCLNT_STREAMFLAGS_EVENTCALLBACK;
static_assert(kStreamFlags == 0x60000, "loopback + event callback");
// Initialize takes this as a request only: the size actually granted is read back through
// GetBufferSize in bufferFrames.
constexpr REFERENCE_TIME kBufferDuration = 500000;  // 100-ns units: 50 ms

// What differs between the two endpoints: the data flow to look up, the stream flags, and the
// texts check puts into the failure message.
struct Endpoint {
    EDataFlow flow;
    DWORD streamFlags;
    const char* lookup;      // what GetDefaultAudioEndpoint's failure means
    const char* initialize;  // which stream Initialize failed to set up
};

// DefaultInput gives the capture flow with only the event flag. Any other value gives the render
// flow with loopback added.
Endpoint endpointOf(CoreAudioEndpoint endpoint) {
    if (endpoint == CoreAudioEndpoint::DefaultInput)
        return {eCapture, AUDCLNT_STREAMFLAGS_EVENTCALLBACK,
                "IMMDeviceEnumerator::GetDefaultAudioEndpoint (no default input device)",
                "IAudioClient::Initialize for capture"};
    return {eRender, kStreamFlags, "IMMDeviceEnumerator::GetDefaultAudioEndpoint (no default output device)",
            "IAudioClient::Initialize for loopback capture"};
}

// Nulls the pointer as well, so a later release of the same member does nothing.
template <typename Interface>
void release(Interface*& object) {
    if (object != nullptr) object->Release();
    object = nullptr;
}

// Calls go in order: open, bufferFrames, start, then waitForBuffer followed by nextPacketFrames,
// getPacket and releasePacket until the next packet size is 0, then stop. Each failing step leaves
// its text for failure().
class CoreAudioDevice final : public AudioDevice {
public:
    // Capture runs in the multithreaded apartment; setup goes on even if
    // entering it fails (the apartment may already be set up otherwise).
    explicit CoreAudioDevice(CoreAudioEndpoint endpoint)
        : endpoint_(endpointOf(endpoint)), comEntered_(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {}

    // A partial open is covered because each member is checked or starts as null. The interfaces
    // are released before CoUninitialize, which runs only if CoInitializeEx succeeded.
    ~CoreAudioDevice() override {
        if (event_ != nullptr) CloseHandle(event_);
        if (mixFormat_ != nullptr) CoTaskMemFree(mixFormat_);
        release(enumerator_);
        release(device_);
        release(client_);
        release(captureClient_);
        if (comEntered_) CoUninitialize();
    }

    // Stops at the first failing step. The caller's format comes from the same mix format later
    // passed to Initialize, so captured frames match what is reported.
    bool open(MixFormat& format) override {
        if (!check(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                    reinterpret_cast<void**>(&enumerator_)),
                   "creating the device enumerator"))
            return false;
        if (!check(enumerator_->GetDefaultAudioEndpoint(endpoint_.flow, eConsole, &device_), endpoint_.lookup))
            return false;
        if (!check(device_->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr, reinterpret_cast<void**>(&client_)),
                   "IMMDevice::Activate"))
            return false;
        if (!check(client_->GetMixFormat(&mixFormat_), "IAudioClient::GetMixFormat")) return false;
        format = describe(*mixFormat_);
        // Auto-reset and initially unsignalled: each successful wait consumes one signal from the
        // client.
        event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
        if (event_ == nullptr) {
            const DWORD error = GetLastError();
            // GetLastError can return 0, and HRESULT_FROM_WIN32(0) is a success code that check
            // would accept. E_FAIL makes sure the failure text is still set.
            check(error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL, "CreateEventW");
            return false;
        }
        // The periodicity must be 0 for a shared-mode stream.
        if (!check(client_->Initialize(AUDCLNT_SHAREMODE_SHARED, endpoint_.streamFlags, kBufferDuration, 0, mixFormat_,
                                       nullptr),
                   endpoint_.initialize))
            return false;
        // The event is set after Initialize because it is only accepted on a stream initialized
        // with the event-callback flag.
        return check(client_->SetEventHandle(event_), "IAudioClient::SetEventHandle");
    }

    // The count is in frames. The capture thread multiplies it by blockAlign to size its silence
    // buffer.
    bool bufferFrames(std::uint32_t& frames) override {
        UINT32 size = 0;
        if (!check(client_->GetBufferSize(&size), "IAudioClient::GetBufferSize")) return false;
        frames = size;
        return true;
    }

    // The capture client is only obtained here, so the packet methods need start to have
    // succeeded.
    bool start() override {
        if (!check(client_->GetService(__uuidof(IAudioCaptureClient), reinterpret_cast<void**>(&captureClient_)),
                   "IAudioClient::GetService(IAudioCaptureClient)"))
            return false;
        return check(client_->Start(), "IAudioClient::Start");
    }

    void stop() override { client_->Stop(); }

    // WAIT_FAILED and any other result give Other. The capture thread then still asks
    // nextPacketFrames, which reports a device that is gone.
    BufferWait waitForBuffer(std::uint32_t timeoutMs) override {
        switch (WaitForSingleObject(event_, timeoutMs)) {
        case WAIT_OBJECT_0:
            return BufferWait::Signalled;
        case WAIT_TIMEOUT:
            return BufferWait::TimedOut;
        default:
            return BufferWait::Other;
        }
    }

    // A size of 0 means no packet is waiting, and the capture thread's drain loop ends.
    bool nextPacketFrames(std::uint32_t& frames) override {
        UINT32 next = 0;
        if (!check(captureClient_->GetNextPacketSize(&next), "IAudioCaptureClient::GetNextPacketSize")) return false;
        frames = next;
        return true;
    }

    // The bytes stay valid only until releasePacket. Frames marked silent are passed on as they
    // are, because the flags are not looked at.
    bool getPacket(const unsigned char*& data, std::uint32_t& frames) override {
        BYTE* bytes = nullptr;
        UINT32 count = 0;
        DWORD flags = 0;  // a packet marked silent is copied as it is
        if (!check(captureClient_->GetBuffer(&bytes, &count, &flags, nullptr, nullptr),
                   "IAudioCaptureClient::GetBuffer"))
            return false;
        data = bytes;
        frames = count;
        return true;
    }

    // The count must be the one getPacket returned, because a packet is released either in full or
    // not at all.
    bool releasePacket(std::uint32_t frames) override {
        return check(captureClient_->ReleaseBuffer(frames), "IAudioCaptureClient::ReleaseBuffer");
    }

    std::string failure() const override { return failure_; }

private:
    // "0x" plus eight hex digits and the terminator fit in code.
    bool check(HRESULT result, const char* call) {
        if (SUCCEEDED(result)) return true;
        char code[16];
        std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
        failure_ = std::string(call) + " failed (" + code + ")";
        return false;
    }

    // The 22 is the extensible part's size: 2 bytes of samples union, 4 of channel mask and 16 of
    // GUID. For a float sub-format, formatTag becomes 3, the same tag the POSIX device gives
    // float.
    static MixFormat describe(const WAVEFORMATEX& wave) {
        MixFormat format;
        format.formatTag = wave.wFormatTag;
        if (wave.wFormatTag == WAVE_FORMAT_EXTENSIBLE && wave.cbSize >= 22) {
            const auto& extensible = reinterpret_cast<const WAVEFORMATEXTENSIBLE&>(wave);
            // The sub-format GUID's first field is the plain format code.
            format.formatTag = static_cast<std::uint16_t>(extensible.SubFormat.Data1);
        }
        format.channels = wave.nChannels;
        format.samplesPerSec = wave.nSamplesPerSec;
        format.bitsPerSample = wave.wBitsPerSample;
        format.blockAlign = wave.nBlockAlign;
        return format;
    }

    const Endpoint endpoint_;
    const bool comEntered_;
    IMMDeviceEnumerator* enumerator_ = nullptr;
    IMMDevice* device_ = nullptr;
    IAudioClient* client_ = nullptr;
    IAudioCaptureClient* captureClient_ = nullptr;
    WAVEFORMATEX* mixFormat_ = nullptr;
    HANDLE event_ = nullptr;
    std::string failure_;
};

}  // namespace

// The constructor only enters COM; nothing touches the device until open.
std::unique_ptr<AudioDevice> createCoreAudioDevice(CoreAudioEndpoint endpoint) {
    return std::make_unique<CoreAudioDevice>(endpoint);
}

std::unique_ptr<AudioDevice> createSystemAudioDevice() {
    return createCoreAudioDevice(CoreAudioEndpoint::OutputLoopback);
}

}  // namespace dorvane
