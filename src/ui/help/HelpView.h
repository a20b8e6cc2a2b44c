#pragma once

#include <QScrollArea>
#include <QString>
#include <QWidget>

#include <vector>

// One titled section of the help page: the title (13, semibold, primary) over its content,
// spacing 6.
class HelpSection : public QWidget {
    Q_OBJECT
public:
    HelpSection(const QString& title, QWidget* content, QWidget* parent = nullptr);
    // A section whose content is one paragraph (12.5, regular, secondary, wrapping).
    HelpSection(const QString& title, const QString& paragraph, QWidget* parent = nullptr);

    const QString& title() const { return title_; }

    static constexpr double titleSize = 13;
    static constexpr double paragraphSize = 12.5;
    static constexpr int spacing = 6;

private:
    QString title_;
};

// A named entry inside a section: the label (12.5, medium, primary) over the detail (12,
// regular, secondary), spacing 1.
class HelpFact : public QWidget {
    Q_OBJECT
public:
    HelpFact(const QString& label, const QString& detail, QWidget* parent = nullptr);

    static constexpr double labelSize = 12.5;
    static constexpr double detailSize = 12;
};

// The "Help & Credits" page: a fixed, read-only column of sections that explain each setting,
// what to do when pasting fails, where transcripts are kept and what stays on this computer,
// and the credits. 440 × 480, scrolling with its indicator shown.
class HelpView : public QScrollArea {
    Q_OBJECT
public:
    explicit HelpView(QWidget* parent = nullptr);

    const std::vector<HelpSection*>& sections() const { return sections_; }

    static constexpr int pageWidth = 440;
    static constexpr int pageHeight = 480;
    static constexpr int padding = 28;
    static constexpr int sectionSpacing = 22;
    static constexpr int factSpacing = 10;

private:
    std::vector<HelpSection*> sections_;
};
