#pragma once

#include "log/DictationLogEntry.h"

#include <QWidget>

#include <functional>
#include <memory>

class IconButton;
class MonoText;
class QLabel;
class QMenu;
namespace platform {
class WorkItem;
}

// One entry of the Dictate Log: its time, a copy and a delete button, and the transcript,
// selectable and wrapping onto as many lines as it needs.
class DictationLogRow : public QWidget {
    Q_OBJECT
public:
    DictationLogRow(DictationLogEntry entry, std::function<void()> onDelete, QWidget* parent = nullptr);

    const DictationLogEntry& entry() const { return entry_; }
    bool copied() const { return copied_; }
    IconButton* copyButton() const { return copyButton_; }
    IconButton* deleteButton() const { return deleteButton_; }
    QLabel* textLabel() const { return text_; }

    // The part of the transcript the user selected, with its line breaks; empty when none.
    QString selectedText() const;
    bool hasSelectedText() const;
    // Puts the selected part on the clipboard; nothing when none is selected.
    void copySelection();
    void selectAllText();
    // The transcript's right-click menu: Copy (the selection) and Select All.
    QMenu* makeTextMenu(QWidget* parent);

    // "h:mm a" for a time today, "MMM d, h:mm a" otherwise, in the user's locale.
    static QString timestamp(const QDateTime& date);

    static constexpr int horizontalPadding = 16;
    static constexpr int verticalPadding = 10;
    static constexpr double timeSize = 11;
    static constexpr double textSize = 12.5;
    // How long the copy button shows its check mark.
    static constexpr double copiedDuration = 1.4;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void copy();
    void applyColors();

    DictationLogEntry entry_;
    std::function<void()> onDelete_;
    bool copied_ = false;
    MonoText* time_;
    QLabel* text_;
    IconButton* copyButton_;
    IconButton* deleteButton_;
    std::shared_ptr<platform::WorkItem> copiedReset_;
};
