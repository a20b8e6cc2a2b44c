#pragma once

#include <QLabel>
#include <QUrl>

#include <functional>

// A status line in plain text whose web addresses are links: a message that names a page to
// visit can be followed with a click. The links are in the text's own tone (no accent colour);
// activating one hands its address to `openURL`.
class LinkedText : public QLabel {
    Q_OBJECT
public:
    LinkedText(QString text, QFont font, std::function<void(const QUrl&)> openURL, QWidget* parent = nullptr);

    const QString& plainText() const { return plain_; }
    void setPlainText(const QString& text);
    // The addresses shown as links, in reading order.
    QList<QUrl> links() const;
    // The markup the label shows for `text`: escaped, with each http(s) address in an anchor.
    static QString markup(const QString& text);

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void colour();
    QString plain_;
    bool colouring_ = false;
    std::function<void(const QUrl&)> openURL_;
};
