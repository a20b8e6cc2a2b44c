#pragma once

#include "app/OverlayPanel.h"

// The floating widget on this desktop: WidgetPanelWindow as the panel, Qt's pointer position
// and screens (work areas as the visible frames), and Qt's screen notices.
OverlayPanelHost liveOverlayPanelHost();
