#pragma once

#include <QColor>

// The widget's fixed colours (opaque sRGB). The widget is always drawn dark.
namespace WidgetPalette {

inline QColor widgetVoiceTop() { return QColor::fromRgbF(0.46, 0.46, 0.46); }
inline QColor widgetVoiceBottom() { return QColor::fromRgbF(0.12, 0.12, 0.12); }
inline QColor widgetProcessingTop() { return QColor::fromRgbF(0.34, 0.34, 0.34); }
inline QColor widgetProcessingBottom() { return QColor::fromRgbF(0.20, 0.20, 0.20); }
inline QColor widgetGlow() { return QColor::fromRgbF(0.55, 0.56, 0.60); }
inline QColor widgetWarning() { return QColor::fromRgbF(1.0, 0.62, 0.35); }
inline QColor widgetTimerTag() { return QColor::fromRgbF(0.25, 0.25, 0.25); }

} // namespace WidgetPalette
