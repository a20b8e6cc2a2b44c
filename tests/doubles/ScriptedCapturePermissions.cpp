/*
 * Answers each request with the scripted value on a detached thread, after storing it as the
 * current status.
 */
#include "doubles/ScriptedCapturePermissions.h"

#include <thread>

ScriptedCapturePermissions::ScriptedCapturePermissions()
    : previous_(platform::ServiceSlot<platform::CapturePermissions>::tryGet())
{
    platform::installCapturePermissions(this);
}

ScriptedCapturePermissions::~ScriptedCapturePermissions() { platform::installCapturePermissions(previous_); }

void ScriptedCapturePermissions::requestSpeechRecognitionAuthorization(
    std::function<void(platform::AuthorizationStatus)> answer)
{
    ++speechRequests_;
    // Read once, so the stored status and the answer agree even if the script changes meanwhile.
    const auto status = speechAnswer_.load();
    speech_ = status;
    // The thread captures no pointer to this object, so it may outlive it; whatever the answer
    // itself refers to must still exist.
    std::thread([answer = std::move(answer), status] { answer(status); }).detach();
}

void ScriptedCapturePermissions::requestMicrophoneAccess(std::function<void(bool)> answer)
{
    ++microphoneRequests_;
    const bool granted = microphoneAnswer_.load();
    microphone_ = granted ? platform::AuthorizationStatus::authorized : platform::AuthorizationStatus::denied;
    std::thread([answer = std::move(answer), granted] { answer(granted); }).detach();
}
