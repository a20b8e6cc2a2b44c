#pragma once

#include "platform/ServiceSlot.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>
#include <memory>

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

// A read of the pasteboard that is still waiting for the program that owns the content.
class PasteboardRead {
public:
    virtual ~PasteboardRead() = default;
    // Stops waiting: the read's completion runs soon (on the main thread) with what it has.
    virtual void finishNow() = 0;
};

// The general pasteboard (on this desktop the clipboard).
class Pasteboard {
public:
    virtual ~Pasteboard() = default;

    // The type under which plain text is stored.
    static QString plainTextType() { return QStringLiteral("text/plain"); }

    // Reads what the pasteboard holds without waiting on the calling thread. `completion` runs
    // once, on the main thread, with each item's types and the bytes that could be read; types
    // whose data could not be read (refused, or not answered before finishNow) are left out.
    // Another program's content may take a while: the caller bounds it with finishNow.
    virtual std::shared_ptr<PasteboardRead> readItems(std::function<void(QList<PasteboardItem>)> completion) = 0;
    // Empties the pasteboard. Clipboard managers take an empty clipboard as a cue to put their
    // own copy of an older content back: only for a pasteboard that is to stay empty.
    virtual void clearContents() = 0;
    // Replaces the contents with the items (no items: empty) in one step, never by way of an
    // empty pasteboard. False when refused.
    virtual bool writeObjects(const QList<PasteboardItem>& items) = 0;
    // Runs `then` once, on the main thread, when every write asked for so far has taken effect:
    // the desktop confirmed that this program owns what it wrote (or gave up after a bounded
    // time). A paste should be sent only then, or the target may get the older content. The
    // default has nothing to wait for and runs `then` at once.
    virtual void afterWrites(std::function<void()> then);
    // Rises on every change by any program, this one included.
    virtual qint64 changeCount() const = 0;

    // At quit: makes what this program put on the pasteboard outlive the process, then calls
    // `done` on the main thread (soon, when there is nothing to keep).
    virtual void keepContentsAfterExit(std::function<void()> done) = 0;

    // Replaces the contents with the text as plain text only.
    bool setString(const QString& text);
};

// Reads the pasteboard (see readItems), giving up after `limit` seconds on the main queue: what
// the owner has not answered by then is left out. `completion` runs once, on the main thread.
std::shared_ptr<PasteboardRead> readItemsWithin(Pasteboard& pasteboard, double limit,
                                                std::function<void(QList<PasteboardItem>)> completion);

inline Pasteboard& generalPasteboard() { return ServiceSlot<Pasteboard>::get(); }
inline void installPasteboard(Pasteboard* pasteboard) { ServiceSlot<Pasteboard>::set(pasteboard); }

// The selection some programs paste instead of the general pasteboard (on X11 the PRIMARY
// selection, which terminals of the xterm family paste with Shift+Insert). None on desktops
// without one.
struct SelectionPasteboardTag;
inline Pasteboard* selectionPasteboard() { return ServiceSlot<Pasteboard, SelectionPasteboardTag>::tryGet(); }
inline void installSelectionPasteboard(Pasteboard* pasteboard)
{
    ServiceSlot<Pasteboard, SelectionPasteboardTag>::set(pasteboard);
}

} // namespace platform
