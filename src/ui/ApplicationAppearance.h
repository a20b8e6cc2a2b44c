#pragma once

// The application-wide look, chosen once per launch: a monochrome dark or light palette on
// every window. The desktop's own palette, before this one and after each change of the
// desktop's colours, is kept in DesktopPalette (the status icon is drawn for it).
#include <QPalette>

namespace ApplicationAppearance {

// The palette of the dark or light appearance (the floating widget uses the dark one always).
QPalette palette(bool dark);

void apply(bool dark);

} // namespace ApplicationAppearance
