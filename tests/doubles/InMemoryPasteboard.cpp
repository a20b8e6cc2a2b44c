#include "doubles/InMemoryPasteboard.h"

namespace {
void install(InMemoryPasteboard::Role role, platform::Pasteboard* pasteboard)
{
    if (role == InMemoryPasteboard::Role::general)
        platform::installPasteboard(pasteboard);
    else
        platform::installSelectionPasteboard(pasteboard);
}
} // namespace

InMemoryPasteboard::InMemoryPasteboard(Role role)
    : role_(role)
    , previous_(role == Role::general ? platform::ServiceSlot<platform::Pasteboard>::tryGet() : platform::selectionPasteboard())
{
    install(role_, this);
}

InMemoryPasteboard::~InMemoryPasteboard() { install(role_, previous_); }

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
