/*
 * Subscribes to logind's sleep signal for the lifetime of the object and, when it reports a wake,
 * calls the registered observers. They are kept in a map under rising tokens, so they run in the
 * order they were added.
 */
#include "platform/linux/session/LogindWakeNotifier.h"

#include <QDBusConnection>

#include <vector>

namespace platform {

namespace {
const QString path = QStringLiteral("/org/freedesktop/login1");
const QString interface = QStringLiteral("org.freedesktop.login1.Manager");
const QString signal = QStringLiteral("PrepareForSleep");
} // namespace

LogindWakeNotifier::LogindWakeNotifier()
{
    QDBusConnection bus = QDBusConnection::systemBus();
    // No service name: naming one would make Qt look its owner up with a blocking call.
    // Only logind emits this signal on this path.
    if (bus.isConnected())
        listening_ = bus.connect(QString(), path, interface, signal, this, SLOT(prepareForSleep(bool)));
}

LogindWakeNotifier::~LogindWakeNotifier()
{
    if (listening_)
        QDBusConnection::systemBus().disconnect(QString(), path, interface, signal, this, SLOT(prepareForSleep(bool)));
}

WakeObserverToken LogindWakeNotifier::addWakeObserver(std::function<void()> observer)
{
    const WakeObserverToken token = nextToken_++;
    observers_.emplace(token, std::move(observer));
    return token;
}

void LogindWakeNotifier::removeWakeObserver(WakeObserverToken token) { observers_.erase(token); }

void LogindWakeNotifier::prepareForSleep(bool goingToSleep)
{
    if (goingToSleep)
        return;
    // An observer may add or remove observers, so the loop walks a copy of the tokens and looks
    // each one up again: one removed meanwhile is skipped, one added waits for the next wake.
    std::vector<WakeObserverToken> tokens;
    for (const auto& entry : observers_)
        tokens.push_back(entry.first);
    for (WakeObserverToken token : tokens) {
        auto it = observers_.find(token);
        if (it == observers_.end())
            continue;
        // Copied, so an observer that removes itself does not destroy the function while it runs.
        auto observer = it->second;
        observer();
    }
}

} // namespace platform
