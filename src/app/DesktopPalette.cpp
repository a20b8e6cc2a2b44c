/*
 * Keeps the last recorded palette in one object for the whole process, which is never deleted.
 */
#include "app/DesktopPalette.h"

#include <QGuiApplication>

DesktopPalette& DesktopPalette::shared()
{
    static DesktopPalette* const palette = new DesktopPalette;
    return *palette;
}

QPalette DesktopPalette::current() const { return recorded_.value_or(QGuiApplication::palette()); }

void DesktopPalette::record(const QPalette& palette)
{
    const bool differs = !recorded_ || *recorded_ != palette;
    // Stored before the signal, so a slot that calls current() already gets the new palette.
    recorded_ = palette;
    if (differs)
        emit changed();
}
