#include "doubles/InMemoryPasteboard.h"

InMemoryPasteboard::InMemoryPasteboard() : previous_(platform::ServiceSlot<platform::Pasteboard>::tryGet())
{
    platform::installPasteboard(this);
}

InMemoryPasteboard::~InMemoryPasteboard() { platform::installPasteboard(previous_); }

void InMemoryPasteboard::clearContents()
{
    items_.clear();
    ++changeCount_;
}

bool InMemoryPasteboard::writeObjects(const QList<platform::PasteboardItem>& items)
{
    items_.append(items);
    ++changeCount_;
    return true;
}

void InMemoryPasteboard::changeByAnotherProgram(const QList<platform::PasteboardItem>& items)
{
    items_ = items;
    ++changeCount_;
}
