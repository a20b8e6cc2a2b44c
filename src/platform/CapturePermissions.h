#pragma once

#include "platform/ServiceSlot.h"

#include <functional>

namespace platform {

enum class AuthorizationStatus { notDetermined, denied, restricted, authorized };

// The user's consent to microphone capture and to speech recognition. Each request answers
// exactly once, on any thread.
class CapturePermissions {
public:
    virtual ~CapturePermissions() = default;

    virtual AuthorizationStatus speechRecognitionStatus() const = 0;
    virtual AuthorizationStatus microphoneStatus() const = 0;
    virtual void requestSpeechRecognitionAuthorization(std::function<void(AuthorizationStatus)> answer) = 0;
    virtual void requestMicrophoneAccess(std::function<void(bool granted)> answer) = 0;
};

inline CapturePermissions& capturePermissions() { return ServiceSlot<CapturePermissions>::get(); }
inline void installCapturePermissions(CapturePermissions* permissions)
{
    ServiceSlot<CapturePermissions>::set(permissions);
}

} // namespace platform
