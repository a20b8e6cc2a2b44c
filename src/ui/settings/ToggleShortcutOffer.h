#pragma once

#include "platform/DesktopShortcuts.h"

#include <QString>

class QWidget;

// The offer to add a desktop shortcut that runs `vantu-dictate --toggle`: asks first, adds it
// without waiting, and then shows what was added (or why it was not).
namespace ToggleShortcutOffer {

// The shortcut for the executable at `program`.
platform::DesktopShortcuts::Shortcut shortcutFor(const QString& program);
// The key chord as people read it ("Super+Alt+D").
QString readableBinding();

// Shows the question over `parent` and carries out the answer. Returns at once.
void ask(platform::DesktopShortcuts& shortcuts, QWidget* parent);

} // namespace ToggleShortcutOffer
