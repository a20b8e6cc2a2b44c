#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class DictationLogStore;
class DictationLogRow;
class HoverPillButton;
class QScrollArea;
class QStackedLayout;
class QVBoxLayout;
namespace platform {
class WorkItem;
}

// The content of the "Dictate Log" window: Copy All and Delete All over the store's entries,
// newest first, one row each, or the empty state when there are none. Follows the store: a
// transcript delivered while the window is open shows at the top at once.
class DictationLogView : public QWidget {
    Q_OBJECT
public:
    // `confirmDeleteAll` asks the user (title, message) and calls the answer with whether to
    // delete; by default a window-modal message box that does not block the event loop.
    using Confirmation =
        std::function<void(const QString& title, const QString& message, std::function<void(bool)> answer)>;

    explicit DictationLogView(DictationLogStore& store, Confirmation confirmDeleteAll = {}, QWidget* parent = nullptr);

    HoverPillButton* copyAllButton() const { return copyAll_; }
    HoverPillButton* deleteAllButton() const { return deleteAll_; }
    bool showsEmptyState() const;
    bool copiedAll() const { return copiedAll_; }
    QList<DictationLogRow*> rows() const;
    // The notice shown when the history cannot be saved; empty when none shows.
    QString notice() const;

    // The confirmation's message for a number of entries.
    static QString deleteAllMessage(qsizetype count);

    static constexpr int viewWidth = 460;
    static constexpr int viewHeight = 480;
    static constexpr double copiedDuration = 1.4;

protected:
    void changeEvent(QEvent* event) override;

private:
    void rebuild();
    void copyAll();
    void confirmAndDeleteAll();
    void updateHeader();
    void updateNotice();

    DictationLogStore& store_;
    Confirmation confirm_;
    bool copiedAll_ = false;
    HoverPillButton* copyAll_ = nullptr;
    HoverPillButton* deleteAll_ = nullptr;
    QStackedLayout* body_;
    QWidget* emptyState_;
    QScrollArea* scroll_;
    QWidget* list_ = nullptr;
    class MonoText* notice_ = nullptr;
    QWidget* noticeBox_ = nullptr;
};
