#pragma once

#include "platform/LoginItem.h"

#include <QString>

namespace platform {

// Start at login through the desktop's autostart folder: the entry
// "$XDG_CONFIG_HOME/autostart/com.morvane.quillpane.desktop" starts the executable with
// "--background", which opens no window.
class XdgAutostartEntry : public LoginItem {
public:
    // The entry's path and the program it starts; by default the user's autostart folder and
    // this executable (through the command link of its install, when there is one).
    explicit XdgAutostartEntry(QString entryPath = defaultEntryPath(), QString program = defaultProgram());

    static QString defaultEntryPath();
    static QString defaultProgram();
    // The entry's text for `program`, quoted as desktop entries want.
    static QByteArray entryText(const QString& program);

    bool isEnabled() override;
    void setEnabled(bool enabled, std::function<void(std::optional<QString> failure)> completion) override;

private:
    QString entryPath_;
    QString program_;
};

} // namespace platform
