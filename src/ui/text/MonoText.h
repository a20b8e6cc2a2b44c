#pragma once

#include <QFont>
#include <QWidget>

// A paragraph in one font and one tone of the monochrome look (primary or secondary, at an
// opacity), wrapped onto as many lines as the width needs and never cut off: the layout asks
// it for its height at a given width.
class MonoText : public QWidget {
    Q_OBJECT
public:
    enum class Tone { primary, secondary };

    MonoText(QString text, QFont font, Tone tone, double opacity = 1.0, QWidget* parent = nullptr);

    const QString& text() const { return text_; }
    void setText(const QString& text);
    Tone tone() const { return tone_; }
    // The colour the text is drawn in now (it follows the appearance).
    QColor color() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    Tone tone_;
    double opacity_;
};
