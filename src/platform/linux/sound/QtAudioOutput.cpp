#include "platform/linux/sound/QtAudioOutput.h"

#include "platform/linux/sound/CueStreamDevice.h"
#include "platform/linux/sound/PulseDefaultSinkWatcher.h"

#include <QAudioSink>
#include <QMediaDevices>

namespace platform {

namespace {

// Short enough that a cue starts promptly, long enough to ride out a busy main thread. The
// sink reads 20 ms per tick and stalls unless the buffer holds more than three such reads
// beyond the server's pre-buffer, so not much shorter.
constexpr double bufferSeconds = 0.07;

QAudioFormat cueFormat()
{
    QAudioFormat format;
    format.setSampleRate(static_cast<int>(AudioOutput::sampleRate));
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Float);
    return format;
}

} // namespace

QtAudioOutput::QtAudioOutput()
    : devices_(new QMediaDevices(this)), defaultSink_(new PulseDefaultSinkWatcher),
      stream_(new CueStreamDevice([this] { return framesInFlight(); }))
{
    defaultSink_->setParent(this);
    stream_->setParent(this);
    connect(devices_, &QMediaDevices::audioOutputsChanged, this, &QtAudioOutput::outputsChanged);
    connect(defaultSink_, &PulseDefaultSinkWatcher::defaultSinkChanged, this, &QtAudioOutput::outputsChanged);
}

QAudioDevice QtAudioOutput::currentDefaultDevice() const
{
    // Qt's own idea of the default goes stale when the server's default changes; the device
    // list itself names the sinks (by their server names) correctly.
    const QByteArray name = defaultSink_->defaultSinkName();
    if (!name.isEmpty()) {
        for (const QAudioDevice& device : QMediaDevices::audioOutputs()) {
            if (device.id() == name)
                return device;
        }
    }
    return QMediaDevices::defaultAudioOutput();
}

QtAudioOutput::~QtAudioOutput() { stop(); }

qint64 QtAudioOutput::framesInFlight() const
{
    if (!sink_)
        return 0;
    return std::max<qint64>(0, sink_->bufferSize() - sink_->bytesFree()) / static_cast<qint64>(sizeof(float));
}

bool QtAudioOutput::start()
{
    if (sink_)
        return true;
    const QAudioDevice device = currentDefaultDevice();
    const QAudioFormat format = cueFormat();
    if (device.isNull() || !device.isFormatSupported(format))
        return false;
    sink_ = new QAudioSink(device, format, this);
    sink_->setBufferSize(format.bytesForDuration(static_cast<qint64>(bufferSeconds * 1e6)));
    stream_->resetPosition();
    stream_->open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    sink_->start(stream_);
    if (sink_->error() != QAudio::NoError || sink_->state() == QAudio::StoppedState) {
        delete sink_;
        sink_ = nullptr;
        stream_->close();
        return false;
    }
    device_ = device;
    connect(sink_, &QAudioSink::stateChanged, this, &QtAudioOutput::sinkStateChanged);
    return true;
}

bool QtAudioOutput::isRunning() const { return sink_ != nullptr; }

void QtAudioOutput::stop()
{
    if (sink_) {
        disconnect(sink_, nullptr, this, nullptr);
        sink_->stop();
        // Also reached from the sink's own state signal: let it finish emitting first.
        sink_->deleteLater();
        sink_ = nullptr;
        stream_->close();
    }
    device_ = QAudioDevice();
    stream_->dropAll();
}

void QtAudioOutput::play(Samples samples, std::function<void()> playedBack)
{
    if (!sink_) {
        if (playedBack)
            playedBack();
        return;
    }
    stream_->play(std::move(samples), std::move(playedBack));
}

void QtAudioOutput::setConfigurationChangeHandler(std::function<void()> handler)
{
    configurationChanged_ = std::move(handler);
}

void QtAudioOutput::outputsChanged()
{
    if (!sink_)
        return;
    const QAudioDevice now = currentDefaultDevice();
    if (now.id() == device_.id())
        return;
    // The stream stays on the old device otherwise: close it and let the owner reopen and
    // resume on the new default.
    stop();
    if (configurationChanged_)
        configurationChanged_();
}

void QtAudioOutput::sinkStateChanged()
{
    // A stream that failed (device gone, sound server lost) plays nothing any more.
    if (sink_ && sink_->state() == QAudio::StoppedState && sink_->error() != QAudio::NoError)
        stop();
}

} // namespace platform
