#pragma once

#include "platform/Pasteboard.h"

#include <vector>

// A pasteboard in memory with a change count. Installs itself while it lives, as the general
// pasteboard or as the selection pasteboard. Reads complete through the main queue, like a read
// of another program's content; with ownerAnswers off they behave like an owner that never
// answers and give nothing until finished.
class InMemoryPasteboard : public platform::Pasteboard {
public:
    enum class Role { general, selection };
    explicit InMemoryPasteboard(Role role = Role::general);
    ~InMemoryPasteboard() override;

    std::shared_ptr<platform::PasteboardRead>
    readItems(std::function<void(QList<platform::PasteboardItem>)> completion) override;
    void clearContents() override;
    bool writeObjects(const QList<platform::PasteboardItem>& items) override;
    qint64 changeCount() const override { return changeCount_; }
    // With writesConfirmedAtOnce off, waits until confirmWrites.
    void afterWrites(std::function<void()> then) override;
    void keepContentsAfterExit(std::function<void()> done) override;

    // Another program replaces the contents.
    void changeByAnotherProgram(const QList<platform::PasteboardItem>& items);
    const QList<platform::PasteboardItem>& items() const { return items_; }

    // The desktop confirms the writes made so far.
    void confirmWrites();

    bool ownerAnswers = true;
    bool writesConfirmedAtOnce = true;
    int clears = 0;
    int readsStarted = 0;
    // What the pasteboard held each time it was asked to keep its contents after exit.
    QList<QList<platform::PasteboardItem>> keptAfterExit;

private:
    class Read;
    QList<platform::PasteboardItem> items_;
    qint64 changeCount_ = 0;
    std::vector<std::shared_ptr<Read>> unanswered_;
    std::vector<std::function<void()>> afterWrites_;
    const Role role_;
    platform::Pasteboard* previous_;
};
