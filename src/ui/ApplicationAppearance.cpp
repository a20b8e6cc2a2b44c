#include "ui/ApplicationAppearance.h"

#include "app/DesktopPalette.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QPalette>
#include <QProxyStyle>
#include <QStyleFactory>

namespace ApplicationAppearance {

namespace {

// Keeps the application palette ours while recording the desktop's. Qt re-resolves the
// application palette against the platform theme when the desktop's colours change and then
// announces a palette change; the theme's palette is read back by setting an empty palette
// (every role from the theme) and ours is set again.
class ChosenPalette : public QObject {
public:
    explicit ChosenPalette(QObject* parent) : QObject(parent) { parent->installEventFilter(this); }

    void install(const QPalette& palette)
    {
        chosen_ = palette;
        if (!applied_)
            DesktopPalette::shared().record(QGuiApplication::palette());
        applied_ = true;
        setApplicationPalette(chosen_);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ApplicationPaletteChange && watched == parent() && applied_ && !busy_)
            rereadDesktopPalette();
        return false;
    }

private:
    void setApplicationPalette(const QPalette& palette)
    {
        busy_ = true;
        QApplication::setPalette(palette);
        busy_ = false;
    }

    void rereadDesktopPalette()
    {
        // A palette that sets no role leaves every role to the theme.
        setApplicationPalette(emptyPalette());
        const QPalette desktop = QGuiApplication::palette();
        setApplicationPalette(chosen_);
        DesktopPalette::shared().record(desktop);
    }

    static QPalette emptyPalette()
    {
        QPalette palette;
        palette.setResolveMask(0);
        return palette;
    }

    QPalette chosen_;
    bool applied_ = false;
    bool busy_ = false;
};

// Fusion "etches" disabled text: it draws it once more in the light colour one pixel off, which
// on a dark background makes a disabled menu item as bright as an enabled one. The dimmed text
// colour alone marks it disabled.
class UnetchedStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                  QStyleHintReturn* returnData = nullptr) const override
    {
        if (hint == SH_EtchDisabledText)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

ChosenPalette& chosenPalette()
{
    static QPointer<ChosenPalette> chosen;
    if (!chosen)
        chosen = new ChosenPalette(QCoreApplication::instance());
    return *chosen;
}

} // namespace

QPalette palette(bool dark)
{
    const QColor window = dark ? QColor(30, 30, 30) : QColor(242, 242, 242);
    const QColor base = dark ? QColor(22, 22, 22) : QColor(255, 255, 255);
    const QColor text = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    const QColor button = dark ? QColor(44, 44, 44) : QColor(230, 230, 230);
    // No accent colour: emphasis is the text colour at lower opacity.
    QColor highlight = text;
    highlight.setAlphaF(0.25);
    QColor placeholder = text;
    placeholder.setAlphaF(0.45);

    QPalette palette;
    palette.setColor(QPalette::Window, window);
    palette.setColor(QPalette::WindowText, text);
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, button);
    palette.setColor(QPalette::Text, text);
    palette.setColor(QPalette::Button, button);
    palette.setColor(QPalette::ButtonText, text);
    palette.setColor(QPalette::ToolTipBase, button);
    palette.setColor(QPalette::ToolTipText, text);
    palette.setColor(QPalette::Highlight, highlight);
    palette.setColor(QPalette::HighlightedText, text);
    palette.setColor(QPalette::PlaceholderText, placeholder);
    palette.setColor(QPalette::Link, text);
    palette.setColor(QPalette::BrightText, text);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        QColor disabled = text;
        disabled.setAlphaF(0.35);
        palette.setColor(QPalette::Disabled, role, disabled);
    }
    return palette;
}

void apply(bool dark)
{
    // One style on every desktop, so the palette is the whole look.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(new UnetchedStyle(fusion));
    chosenPalette().install(palette(dark));
}

} // namespace ApplicationAppearance
