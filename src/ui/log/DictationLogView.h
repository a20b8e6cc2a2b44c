#pragma once

#include <QWidget>

#include <functional>
#include <memory>

class DictationLogList;
class DictationLogModel;
class DictationLogStore;
class DictationLogRow;
class HoverPillButton;
class QStackedLayout;
class QVBoxLayout;
namespace platform {
class WorkItem;
}

// The content of the "Dictate Log" window: Copy All and Delete All over the store's entries,
// newest first, one row each, or the empty state when there are none. Follows the store while
// shown: a transcript delivered while the window is open shows at the top at once. Hidden, it
// lets go of its rows and does nothing when the store changes.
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
    // The rows in view, top to bottom (none while hidden).
    QList<DictationLogRow*> rows() const;
    DictationLogList* list() const { return list_; }
    // The notice shown when the history cannot be saved; empty when none shows.
    QString notice() const;

    // The confirmation's message for a number of entries.
    static QString deleteAllMessage(qsizetype count);

    static constexpr int viewWidth = 460;
    static constexpr int viewHeight = 480;
    static constexpr double copiedDuration = 1.4;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void updateBody();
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
    DictationLogModel* model_;
    DictationLogList* list_;
    class MonoText* notice_ = nullptr;
    QWidget* noticeBox_ = nullptr;
};
