#pragma once

#include "ui/controls/MonoSwitchRow.h"

namespace platform {
class LoginItem;
}

// "Start at login": the switch follows whether the desktop starts the application at login,
// and turning it writes or removes that start. A change that could not be made turns the
// switch back and says why in its tooltip.
class StartAtLoginRow : public MonoSwitchRow {
    Q_OBJECT
public:
    explicit StartAtLoginRow(platform::LoginItem& item, QWidget* parent = nullptr);

    // Shows what is on disk now (the user may have changed it elsewhere).
    void showStoredValue();

    static constexpr const char* title = "Start at login";
    static constexpr const char* hint = "Start vantu dictate in the tray when you log in";

private:
    void apply(bool on);

    platform::LoginItem& item_;
    bool showing_ = false;
    bool busy_ = false;
};
