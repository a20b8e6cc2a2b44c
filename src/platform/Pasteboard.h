#pragma once

#include "platform/ServiceSlot.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace platform {

// One pasteboard item: its types in the order they are offered, each with its bytes.
struct PasteboardItem {
    QList<QPair<QString, QByteArray>> entries;

    void setData(const QString& type, const QByteArray& data);
    bool hasType(const QString& type) const;
    QByteArray dataForType(const QString& type) const;
    QStringList types() const;
    friend bool operator==(const PasteboardItem&, const PasteboardItem&) = default;
};

// The general pasteboard (on this desktop the clipboard).
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // The type under which plain text is stored.
    static QString plainTextType() { return QStringLiteral("text/plain"); }

    // What the pasteboard holds now: for each item, the types it declares with the bytes
    // that could be read (types whose data cannot be read are left out). Reading another
    // program's content may wait for that program to answer.
    virtual QList<PasteboardItem> pasteboardItems() = 0;
    virtual void clearContents() = 0;
    // Replaces the contents with the items (no items: empty). False when refused.
    virtual bool writeObjects(const QList<PasteboardItem>& items) = 0;
    // Rises on every change by any program, this one included.
    virtual qint64 changeCount() const = 0;

    // Clears the pasteboard and puts the text on it as plain text only.
    bool setString(const QString& text);
};

inline Pasteboard& generalPasteboard() { return ServiceSlot<Pasteboard>::get(); }
inline void installPasteboard(Pasteboard* pasteboard) { ServiceSlot<Pasteboard>::set(pasteboard); }

// The selection some programs paste instead of the general pasteboard (on X11 the PRIMARY
// selection, which terminals of the xterm family paste with Shift+Insert). None on desktops
// without one.
struct SelectionPasteboardTag;
inline Pasteboard* selectionPasteboard() { return ServiceSlot<Pasteboard, SelectionPasteboardTag>::tryGet(); }
inline void installSelectionPasteboard(Pasteboard* pasteboard) { ServiceSlot<Pasteboard, SelectionPasteboardTag>::set(pasteboard); }

} // namespace platform
