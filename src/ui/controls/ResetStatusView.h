#pragma once

#include "ui/Motion.h"

#include <QWidget>

class LinkedText;

// The setup and reset coordinator's progress line: while a reset runs, a small spinning
// indicator, then the status text in the caption font and secondary colour, wrapping as needed
// (spacing 8, aligned to the top); a web address in it is a link. The coordinator pushes its published `isResetting` and
// `statusText` in with setStatus whenever either changes.
class ResetStatusView : public QWidget {
    Q_OBJECT
public:
    explicit ResetStatusView(QWidget* parent = nullptr);

    void setStatus(bool isResetting, const QString& statusText);
    bool isShowingIndicator() const;
    QString statusText() const;

    static constexpr int indicatorSize = 12;
    static constexpr int spacing = 8;

private:
    class Spinner;
    Spinner* spinner_;
    LinkedText* label_;
};
