#pragma once

#include <QObject>
#include <QPalette>

#include <optional>

// The desktop's own palette, as Qt's platform theme gives it, apart from the palette the
// application sets for its windows: what sits on the desktop's panel (the status icon) is
// drawn for it. The shell records it before the application's appearance is applied and
// again whenever the desktop's colours change. Main thread only.
class DesktopPalette : public QObject {
    Q_OBJECT
public:
    static DesktopPalette& shared();

    // The recorded palette; the application palette while none is recorded.
    QPalette current() const;
    // Announces a change when the colours differ from those recorded.
    void record(const QPalette& palette);

signals:
    void changed();

private:
    DesktopPalette() = default;
    std::optional<QPalette> recorded_;
};
