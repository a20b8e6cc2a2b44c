#include "platform/linux/x11/QtPasteboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace platform {

namespace {

// Formats Qt lists that are not content: the selection protocol's own targets, and Qt's
// in-process image form of the image types that are listed anyway.
bool isContentFormat(const QString& format)
{
    static const QStringList notContent{
        QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"), QStringLiteral("TIMESTAMP"),
        QStringLiteral("SAVE_TARGETS"), QStringLiteral("DELETE"), QStringLiteral("INSERT_SELECTION"),
        QStringLiteral("INSERT_PROPERTY"), QStringLiteral("application/x-qt-image")};
    return !notContent.contains(format);
}

} // namespace

QtPasteboard::QtPasteboard(QClipboard::Mode mode) : mode_(mode)
{
    connect(QGuiApplication::clipboard(), &QClipboard::changed, this, [this](QClipboard::Mode changed) {
        if (changed == mode_)
            noteChange();
    });
}

void QtPasteboard::noteChange() { ++changeCount_; }

QList<PasteboardItem> QtPasteboard::pasteboardItems()
{
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData(mode_);
    if (!mime)
        return {};
    PasteboardItem item;
    for (const QString& format : mime->formats()) {
        if (isContentFormat(format))
            item.setData(format, mime->data(format));
    }
    if (item.entries.isEmpty())
        return {};
    return {item};
}

void QtPasteboard::clearContents()
{
    const qint64 before = changeCount_;
    QGuiApplication::clipboard()->clear(mode_);
    // A write of our own counts as a change even where the clipboard reports it late or not.
    if (changeCount_ == before)
        noteChange();
}

bool QtPasteboard::writeObjects(const QList<PasteboardItem>& items)
{
    if (items.isEmpty()) {
        clearContents();
        return true;
    }
    auto* mime = new QMimeData;
    for (const PasteboardItem& item : items) {
        for (const auto& [type, data] : item.entries) {
            // Stored exactly as given: no text or image conversion on the way.
            if (!mime->hasFormat(type))
                mime->setData(type, data);
        }
    }
    const qint64 before = changeCount_;
    QGuiApplication::clipboard()->setMimeData(mime, mode_);
    if (changeCount_ == before)
        noteChange();
    return true;
}

} // namespace platform
