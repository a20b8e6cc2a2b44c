/*
 * Keeps the current statuses apart from the answers that the next requests will give. A request
 * copies its answer into the matching status before its thread starts, so a callback that reads
 * the status finds it updated. The values are atomics because test code and answering threads may
 * use them at the same time.
 */
#pragma once

#include "platform/CapturePermissions.h"

#include <atomic>

// Permission statuses and answers a test sets. Answers come from a thread of their own, as
// the real prompts may answer. Installs itself as the process's permissions while it lives.
class ScriptedCapturePermissions : public platform::CapturePermissions {
public:
    ScriptedCapturePermissions();
    ~ScriptedCapturePermissions() override;

    platform::AuthorizationStatus speechRecognitionStatus() const override { return speech_; }
    platform::AuthorizationStatus microphoneStatus() const override { return microphone_; }
    void requestSpeechRecognitionAuthorization(std::function<void(platform::AuthorizationStatus)> answer) override;
    void requestMicrophoneAccess(std::function<void(bool)> answer) override;

    // Takes effect at the next request; the current status stays as it is until then.
    void setSpeechAnswer(platform::AuthorizationStatus status) { speechAnswer_ = status; }
    void setMicrophoneAnswer(bool granted) { microphoneAnswer_ = granted; }
    // Changes what the status getters report without a request, leaving the scripted answers and
    // the request counts alone.
    void setStatuses(platform::AuthorizationStatus speech, platform::AuthorizationStatus microphone)
    {
        speech_ = speech;
        microphone_ = microphone;
    }

    int speechRequests() const { return speechRequests_; }
    int microphoneRequests() const { return microphoneRequests_; }

private:
    std::atomic<platform::AuthorizationStatus> speech_{platform::AuthorizationStatus::notDetermined};
    std::atomic<platform::AuthorizationStatus> microphone_{platform::AuthorizationStatus::notDetermined};
    std::atomic<platform::AuthorizationStatus> speechAnswer_{platform::AuthorizationStatus::authorized};
    std::atomic<bool> microphoneAnswer_{true};
    std::atomic<int> speechRequests_{0};
    std::atomic<int> microphoneRequests_{0};
    // Put back by the destructor, so nested doubles must be destroyed in reverse order of
    // creation.
    platform::CapturePermissions* previous_;
};
