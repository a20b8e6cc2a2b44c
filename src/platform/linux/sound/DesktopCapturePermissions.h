#pragma once

#include "platform/CapturePermissions.h"

namespace platform {

// A Linux desktop asks no one before an application records or recognises speech: both are
// authorised, and a request answers at once.
class DesktopCapturePermissions : public CapturePermissions {
public:
    AuthorizationStatus speechRecognitionStatus() const override { return AuthorizationStatus::authorized; }
    AuthorizationStatus microphoneStatus() const override { return AuthorizationStatus::authorized; }
    void requestSpeechRecognitionAuthorization(std::function<void(AuthorizationStatus)> answer) override
    {
        answer(AuthorizationStatus::authorized);
    }
    void requestMicrophoneAccess(std::function<void(bool)> answer) override { answer(true); }
};

} // namespace platform
