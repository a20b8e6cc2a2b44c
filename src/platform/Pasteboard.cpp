/*
 * Stores item data as an ordered list searched by type, and builds the pasteboard's helpers on its
 * virtual calls. A plain string becomes a one-entry item passed to writeObjects. A bounded read
 * pairs readItems with a main-queue timer that ends the wait through finishNow.
 */
#include "platform/Pasteboard.h"

#include "platform/MainQueue.h"

#include <QStringList>

namespace platform {

void PasteboardItem::setData(const QString& type, const QByteArray& data)
{
    // Overwriting in place keeps the offered order: setting the first of two types again leaves it
    // first.
    for (auto& entry : entries) {
        if (entry.first == type) {
            entry.second = data;
            return;
        }
    }
    entries.append({type, data});
}

bool PasteboardItem::hasType(const QString& type) const
{
    for (const auto& entry : entries) {
        if (entry.first == type)
            return true;
    }
    return false;
}

QByteArray PasteboardItem::dataForType(const QString& type) const
{
    for (const auto& entry : entries) {
        if (entry.first == type)
            return entry.second;
    }
    // A type stored with no bytes gives the same answer; hasType tells the two apart.
    return {};
}

QStringList PasteboardItem::types() const
{
    QStringList result;
    for (const auto& entry : entries)
        result.append(entry.first);
    return result;
}

std::shared_ptr<PasteboardRead> readItemsWithin(Pasteboard& pasteboard, double limit,
                                                std::function<void(QList<PasteboardItem>)> completion)
{
    auto timeLimit = std::make_shared<std::shared_ptr<WorkItem>>();
    std::shared_ptr<PasteboardRead> read =
        pasteboard.readItems([timeLimit, completion = std::move(completion)](QList<PasteboardItem> items) {
            // Null when the completion runs before readItems returns, since the timer is set only
            // afterwards.
            if (*timeLimit)
                (*timeLimit)->cancel();
            completion(std::move(items));
        });
    *timeLimit = mainQueue().after(limit, [read] { read->finishNow(); });
    return read;
}

void Pasteboard::afterWrites(std::function<void()> then)
{
    if (then)
        then();
}

bool Pasteboard::setString(const QString& text)
{
    PasteboardItem item;
    item.setData(plainTextType(), text.toUtf8());
    return writeObjects({item});
}

} // namespace platform
