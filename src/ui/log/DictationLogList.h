#pragma once

#include <QHash>
#include <QList>
#include <QUuid>
#include <QWidget>

class DictationLogModel;
class DictationLogRow;

// The scrolling column of the Dictate Log: a DictationLogRow and a divider line per entry of
// the model, newest first, without visible scroll indicators. Only the rows in view exist: they
// are made as they scroll in and let go as they scroll out, so a long history costs what one
// screenful does. The position is kept as the top row and how far it is scrolled past, so a
// change elsewhere in the list does not move what is being read.
//
// copy() and selectAll() are the window's Edit menu commands for the transcript being read.
class DictationLogList : public QWidget {
    Q_OBJECT
public:
    explicit DictationLogList(DictationLogModel& model, QWidget* parent = nullptr);

    // The rows in view, top to bottom.
    QList<DictationLogRow*> rows() const;
    // The model row at the top of the view and how many pixels of it are scrolled past.
    int topRow() const { return topRow_; }
    int topOffset() const { return topOffset_; }
    // Scrolls by `pixels` (down when positive), as far as the list goes.
    void scrollBy(int pixels);

    // Pixels one notch of a mouse wheel scrolls.
    static constexpr int wheelStep = 60;

public slots:
    // Copies the selected part of the transcript being read; nothing when none is selected.
    void copy();
    // Selects the whole transcript being read.
    void selectAll();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    struct Placed {
        DictationLogRow* row;
        int y;
        int height;
    };

    DictationLogRow* rowAt(int index);
    int heightOf(int index);
    void normalize();
    void relayout();
    void dropRows();
    void release(DictationLogRow* row);
    DictationLogRow* rowBeingRead() const;

    DictationLogModel& model_;
    int topRow_ = 0;
    int topOffset_ = 0;
    // The rows that exist, by entry; only those in view after each layout.
    QHash<QUuid, DictationLogRow*> made_;
    // Measured heights at the current width, by entry, so rows scrolled past are not remade.
    QHash<QUuid, int> heights_;
    QList<Placed> placed_;
};
