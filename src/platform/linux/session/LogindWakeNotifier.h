#pragma once

#include "platform/WakeNotifier.h"

#include <QObject>

#include <map>

namespace platform {

// Wake-from-sleep notifications from logind's PrepareForSleep(false) signal on the system
// bus. Without a system bus there are simply no notifications.
class LogindWakeNotifier : public QObject, public WakeNotifier {
    Q_OBJECT
public:
    LogindWakeNotifier();
    ~LogindWakeNotifier() override;

    bool isListening() const { return listening_; }

    WakeObserverToken addWakeObserver(std::function<void()> observer) override;
    void removeWakeObserver(WakeObserverToken token) override;

private slots:
    void prepareForSleep(bool goingToSleep);

private:
    bool listening_ = false;
    std::map<WakeObserverToken, std::function<void()>> observers_;
    WakeObserverToken nextToken_ = 1;
};

} // namespace platform
