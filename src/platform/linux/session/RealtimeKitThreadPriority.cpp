#include "platform/linux/session/RealtimeKitThreadPriority.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>

#include <cstdio>

namespace platform {

namespace {
const QString kService = QStringLiteral("org.freedesktop.RealtimeKit1");
const QString kPath = QStringLiteral("/org/freedesktop/RealtimeKit1");
// RealtimeKit answers in milliseconds; a bus that does not answer in this time is not waited
// for longer (the thread keeps its priority, and quitting waits at most this long).
constexpr int kCallTimeoutMs = 3000;

bool meansAbsent(const QDBusError& error)
{
    // Without auto-start, a service nobody runs is a name with no owner.
    if (error.name() == QLatin1String("org.freedesktop.DBus.Error.NameHasNoOwner"))
        return true;
    const QDBusError::ErrorType type = error.type();
    return type == QDBusError::ServiceUnknown || type == QDBusError::NoServer || type == QDBusError::Disconnected
           || type == QDBusError::UnknownObject || type == QDBusError::UnknownInterface
           || type == QDBusError::UnknownMethod;
}
} // namespace

RealtimeKitThreadPriority::RealtimeKitThreadPriority(int niceLevel, std::optional<QString> busAddress)
    : niceLevel_(niceLevel), busAddress_(std::move(busAddress)),
      connectionName_(QStringLiteral("vantu-realtimekit-%1").arg(reinterpret_cast<quintptr>(this), 0, 16)),
      queue_(QStringLiteral("thread priority"))
{
}

RealtimeKitThreadPriority::~RealtimeKitThreadPriority()
{
    queue_.waitUntilIdle();
    if (busAddress_)
        QDBusConnection::disconnectFromBus(connectionName_);
}

void RealtimeKitThreadPriority::raise(pid_t threadId)
{
    queue_.async([this, threadId] { note(askNow(threadId)); });
}

RealtimeKitThreadPriority::Answer RealtimeKitThreadPriority::askNow(pid_t threadId)
{
    QDBusConnection bus =
        busAddress_ ? QDBusConnection::connectToBus(*busAddress_, connectionName_) : QDBusConnection::systemBus();
    if (!bus.isConnected())
        return {Outcome::absent, bus.lastError().isValid() ? bus.lastError().message() : QStringLiteral("no system bus")};
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("MakeThreadHighPriority"));
    call << quint64(threadId) << qint32(niceLevel_);
    // Never start a service for this: where RealtimeKit is not running it is not wanted.
    call.setAutoStartService(false);
    const QDBusMessage reply = bus.call(call, QDBus::Block, kCallTimeoutMs);
    if (reply.type() == QDBusMessage::ReplyMessage)
        return {Outcome::granted, {}};
    const QDBusError error(reply);
    return {meansAbsent(error) ? Outcome::absent : Outcome::refused,
            error.message().isEmpty() ? error.name() : error.name() + QStringLiteral(": ") + error.message()};
}

void RealtimeKitThreadPriority::waitUntilIdle() { queue_.waitUntilIdle(); }

std::optional<RealtimeKitThreadPriority::Answer> RealtimeKitThreadPriority::lastAnswer() const
{
    std::lock_guard lock(mutex_);
    return last_;
}

QString RealtimeKitThreadPriority::fallbackMessage(const Answer& answer)
{
    const QString why = answer.outcome == Outcome::absent ? QStringLiteral("RealtimeKit is not running")
                                                          : QStringLiteral("RealtimeKit refused");
    return QStringLiteral("The speech decoder runs at normal priority (%1: %2).").arg(why, answer.detail);
}

void RealtimeKitThreadPriority::note(const Answer& answer)
{
    std::lock_guard lock(mutex_);
    last_ = answer;
    // One line per kind of outcome: the same refusal for every dictation is no news.
    if (answer.outcome == Outcome::granted || logged_ == answer.outcome)
        return;
    logged_ = answer.outcome;
    std::fprintf(stderr, "%s\n", fallbackMessage(answer).toLocal8Bit().constData());
}

} // namespace platform
