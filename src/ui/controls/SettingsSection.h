#pragma once

#include <QPainterPath>
#include <QWidget>

class QVBoxLayout;

// A rounded group of rows: the rows stacked with no spacing on primary at 0.05, outlined in
// primary at 0.08 (1 px, inside the edge), corner radius 10; rows that paint a highlight keep
// inside the rounded shape.
class SettingsSection : public QWidget {
    Q_OBJECT
public:
    explicit SettingsSection(QWidget* parent = nullptr);

    void addRow(QWidget* row);
    // Adds a RowDivider.
    void addDivider();
    // The section's shape in the coordinates of `child`.
    QPainterPath shapeIn(const QWidget* child) const;

    static constexpr double cornerRadius = 10;
    static constexpr double fill = 0.05;
    static constexpr double outline = 0.08;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVBoxLayout* layout_;
};

// The line between two rows of a section: 1 high, primary at 0.08, indented 12 on the left.
class RowDivider : public QWidget {
    Q_OBJECT
public:
    explicit RowDivider(QWidget* parent = nullptr);
    static constexpr int indent = 12;

protected:
    void paintEvent(QPaintEvent* event) override;
};
