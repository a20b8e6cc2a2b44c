#include "platform/Pasteboard.h"

#include <QStringList>

namespace platform {

void PasteboardItem::setData(const QString& type, const QByteArray& data)
{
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
    return {};
}

QStringList PasteboardItem::types() const
{
    QStringList result;
    for (const auto& entry : entries)
        result.append(entry.first);
    return result;
}

bool Pasteboard::setString(const QString& text)
{
    clearContents();
    PasteboardItem item;
    item.setData(plainTextType(), text.toUtf8());
    return writeObjects({item});
}

} // namespace platform
