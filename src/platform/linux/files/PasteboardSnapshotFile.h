#pragma once

#include "platform/BackgroundQueues.h"
#include "platform/PasteboardSafekeeping.h"

#include <QString>

#include <memory>
#include <optional>

namespace platform {

// Keeps the pasteboard content in one file, readable and writable by the user only (0600), in
// the user's private runtime folder ($XDG_RUNTIME_DIR, memory-backed and gone at logout): it
// holds the user's clipboard, which may be a password, so never a folder on disk. Without a
// runtime folder nothing is kept. The file is read and written on a thread of its own.
class PasteboardSnapshotFile : public PasteboardSafekeeping {
public:
    // "clipboard-before-paste" in the private folder of the runtime folder; none without one.
    static std::optional<QString> defaultPath();
    explicit PasteboardSnapshotFile(std::optional<QString> path = defaultPath());
    ~PasteboardSnapshotFile() override;

    void keep(const KeptPasteboard& kept, std::function<void(bool)> done) override;
    void kept(std::function<void(std::optional<KeptPasteboard>)> completion) override;
    void discard() override;

    // The blocking steps, for the file's own thread (and tests).
    static bool write(const QString& path, const KeptPasteboard& kept);
    static std::optional<KeptPasteboard> read(const QString& path);

    // Waits for the queued steps (quit, tests).
    void waitUntilIdle() { queue_->waitUntilIdle(); }

private:
    std::optional<QString> path_;
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace platform
