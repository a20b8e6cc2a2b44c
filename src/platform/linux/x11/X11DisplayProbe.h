#pragma once

#include <QByteArray>

namespace platform {

// Whether an X display can be opened: the one named, or $DISPLAY's when the name is empty.
// Safe before the Qt application object exists.
bool canOpenX11Display(const QByteArray& name);

} // namespace platform
