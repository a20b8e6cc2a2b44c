#include "platform/linux/sound/QtAudioInput.h"

#include "platform/linux/sound/QtAudioCapture.h"

#include <QAudioDevice>
#include <QMediaDevices>

namespace platform {

QtAudioInput::QtAudioInput()
{
    // Bring up the multimedia back end on this (the main) thread before the audio thread
    // first asks it for devices.
    (void)QMediaDevices::defaultAudioInput();
    thread_.setObjectName(QStringLiteral("vantu audio input"));
    thread_.start(QThread::TimeCriticalPriority);
    capture_ = new QtAudioCapture;
    capture_->moveToThread(&thread_);
}

QtAudioInput::~QtAudioInput()
{
    QMetaObject::invokeMethod(capture_, [this] { delete capture_; }, Qt::BlockingQueuedConnection);
    capture_ = nullptr;
    thread_.quit();
    thread_.wait();
}

bool QtAudioInput::start(Tap tap, QString& error)
{
    bool started = false;
    // Opening waits for the sound server's answer; it is short and runs where the source lives.
    QMetaObject::invokeMethod(
        capture_, [&] { started = capture_->open(std::move(tap), error); }, Qt::BlockingQueuedConnection);
    return started;
}

void QtAudioInput::stop()
{
    QMetaObject::invokeMethod(capture_, [this] { capture_->close(); }, Qt::BlockingQueuedConnection);
}

} // namespace platform
