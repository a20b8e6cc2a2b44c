#pragma once

#include "platform/ServiceSlot.h"

#include <QString>

#include <functional>
#include <optional>

namespace platform {

// Starting the application, in the tray only, when the user logs in to the desktop.
class LoginItem {
public:
    virtual ~LoginItem() = default;

    // Whether the desktop starts the application at login.
    virtual bool isEnabled() = 0;
    // Adds or removes the start at login. The completion runs on the main thread with the
    // reason when it could not be done, none when it was.
    virtual void setEnabled(bool enabled, std::function<void(std::optional<QString> failure)> completion) = 0;
};

inline LoginItem* loginItem() { return ServiceSlot<LoginItem>::tryGet(); }
inline void installLoginItem(LoginItem* item) { ServiceSlot<LoginItem>::set(item); }

} // namespace platform
