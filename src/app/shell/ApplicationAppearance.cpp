/*
 * Builds one palette from four base colours chosen by the dark flag and installs it with the
 * Fusion style for the whole application. Highlight, placeholder and disabled text are the text
 * colour at reduced opacity, so they follow the flag without colours of their own. The disabled
 * shades go in last, over the general ones.
 */
#include "app/shell/ApplicationAppearance.h"

#include <QApplication>
#include <QPalette>
#include <QStyleFactory>

namespace ApplicationAppearance {

void apply(bool dark)
{
    // One style on every desktop, so the palette below is the whole look.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion")))
        QApplication::setStyle(style);

    const QColor window = dark ? QColor(30, 30, 30) : QColor(242, 242, 242);
    const QColor base = dark ? QColor(22, 22, 22) : QColor(255, 255, 255);
    const QColor text = dark ? QColor(255, 255, 255) : QColor(0, 0, 0);
    const QColor button = dark ? QColor(44, 44, 44) : QColor(230, 230, 230);
    // No accent colour: emphasis is the text colour at lower opacity.
    QColor highlight = text;
    // At a quarter opacity the selection is a tint of what lies beneath: white over the dark base
    // of 22 comes to about 80. Selected text can therefore keep the plain text colour.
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
    // Setting a role without a group fills every group, so these disabled entries must follow the
    // calls above or be overwritten.
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        QColor disabled = text;
        disabled.setAlphaF(0.35);
        palette.setColor(QPalette::Disabled, role, disabled);
    }
    QApplication::setPalette(palette);
}

} // namespace ApplicationAppearance
