#pragma once

#include "platform/Pasteboard.h"

// A pasteboard in memory with a change count. Installs itself while it lives, as the general
// pasteboard or as the selection pasteboard.
class InMemoryPasteboard : public platform::Pasteboard {
public:
    enum class Role { general, selection };
    explicit InMemoryPasteboard(Role role = Role::general);
    ~InMemoryPasteboard() override;

    QList<platform::PasteboardItem> pasteboardItems() override { return items_; }
    void clearContents() override;
    bool writeObjects(const QList<platform::PasteboardItem>& items) override;
    qint64 changeCount() const override { return changeCount_; }

    // Another program replaces the contents.
    void changeByAnotherProgram(const QList<platform::PasteboardItem>& items);
    const QList<platform::PasteboardItem>& items() const { return items_; }

private:
    QList<platform::PasteboardItem> items_;
    qint64 changeCount_ = 0;
    const Role role_;
    platform::Pasteboard* previous_;
};
