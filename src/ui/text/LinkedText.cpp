#include "ui/text/LinkedText.h"

#include "ui/MonoStyle.h"

#include <QEvent>
#include <QRegularExpression>

namespace {
// An address runs to the next blank; a full stop or comma at its end closes the sentence.
const QRegularExpression& addressPattern()
{
    static const QRegularExpression pattern(QStringLiteral(R"(https?://[^\s<>"]*[^\s<>".,;:!?)])"));
    return pattern;
}
} // namespace

LinkedText::LinkedText(QString text, QFont font, std::function<void(const QUrl&)> openURL, QWidget* parent)
    : QLabel(parent), openURL_(std::move(openURL))
{
    setFont(font);
    setWordWrap(true);
    setTextFormat(Qt::RichText);
    setOpenExternalLinks(false);
    setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    connect(this, &QLabel::linkActivated, this, [this](const QString& link) {
        if (openURL_)
            openURL_(QUrl(link));
    });
    setPlainText(text);
}

QString LinkedText::markup(const QString& text)
{
    QString out;
    qsizetype at = 0;
    auto it = addressPattern().globalMatch(text);
    while (it.hasNext()) {
        const auto match = it.next();
        out += text.mid(at, match.capturedStart() - at).toHtmlEscaped();
        const QString address = match.captured().toHtmlEscaped();
        out += QStringLiteral("<a href=\"%1\">%1</a>").arg(address);
        at = match.capturedEnd();
    }
    out += text.mid(at).toHtmlEscaped();
    return out;
}

QList<QUrl> LinkedText::links() const
{
    QList<QUrl> found;
    auto it = addressPattern().globalMatch(plain_);
    while (it.hasNext())
        found << QUrl(it.next().captured());
    return found;
}

void LinkedText::setPlainText(const QString& text)
{
    plain_ = text;
    colour();
}

// The links take their colour when the markup is read, so it is read again after each change
// of appearance.
void LinkedText::colour()
{
    if (colouring_)
        return;
    colouring_ = true;
    QPalette palette = this->palette();
    // Its own palette holds the text colour; the appearance is the surroundings'.
    const bool dark = mono::isDark(parentWidget() ? parentWidget() : this);
    palette.setColor(QPalette::WindowText, mono::secondary(dark));
    palette.setColor(QPalette::Link, mono::primary(dark));
    palette.setColor(QPalette::LinkVisited, mono::primary(dark));
    setPalette(palette);
    clear();
    setText(markup(plain_));
    colouring_ = false;
}

void LinkedText::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() == QEvent::StyleChange || event->type() == QEvent::PaletteChange)
        colour();
}

void LinkedText::showEvent(QShowEvent* event)
{
    QLabel::showEvent(event);
    colour();
}
