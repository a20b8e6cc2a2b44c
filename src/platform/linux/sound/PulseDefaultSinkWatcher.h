#pragma once

#include <QByteArray>
#include <QObject>

#include <mutex>

struct pa_threaded_mainloop;
struct pa_context;

namespace platform {

// Follows the sound server's default output (sink) by name. Qt Multimedia 6.4 neither
// notices nor announces a change of the default sink, so the cue output asks here which sink
// is the default and learns of changes. Connects in the background; while not connected (no
// server) the name is empty.
class PulseDefaultSinkWatcher : public QObject {
    Q_OBJECT
public:
    PulseDefaultSinkWatcher();
    ~PulseDefaultSinkWatcher() override;

    // The server's default sink; empty when unknown. Any thread.
    QByteArray defaultSinkName() const;

signals:
    // On the thread that owns this object, after the default sink changed.
    void defaultSinkChanged(const QByteArray& name);

private:
    static void contextStateChanged(pa_context* context, void* self);
    static void serverEvent(pa_context* context, int type, unsigned index, void* self);
    static void serverInfo(pa_context* context, const void* info, void* self);
    void requestServerInfo();

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    mutable std::mutex mutex_;
    QByteArray defaultSink_;
};

} // namespace platform
