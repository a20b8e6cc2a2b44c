#pragma once

class QPainter;
class QWidget;

// The highlight of a row under the pointer: the row's rectangle on primary at `opacity`,
// kept inside the rounded shape when the row sits in a SettingsSection. Leaves the painter's
// state as it found it; nothing is painted at opacity 0.
void paintRowHighlight(QPainter& painter, const QWidget& row, double opacity);
