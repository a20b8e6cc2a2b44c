/*
 * Builds the whole help page once, in the HelpView constructor, as a column of titled sections
 * inside a scroll area. A section holds either one paragraph or a stack of HelpFact entries, and
 * the local add function puts it both in the layout and in the list that sections() returns. All
 * wording is fixed text: nothing is read from the settings or the session, so sentences that
 * describe defaults, limits or paths have to be edited by hand when the behaviour changes.
 */
#include "ui/help/HelpView.h"

#include "ui/MonoStyle.h"
#include "ui/controls/SlimScrollBar.h"
#include "ui/text/MonoText.h"

#include <QScrollBar>
#include <QVBoxLayout>

namespace {

// Wraps several widgets in one, since a section takes a single content widget. Adding the children
// to the layout makes them children of the box, shown in the order given; the box itself has no
// parent until the caller places it in a layout.
QWidget* stack(std::initializer_list<QWidget*> children, int spacing)
{
    auto* box = new QWidget;
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    for (QWidget* child : children)
        layout->addWidget(child);
    return box;
}

// Also returned without a parent; the section's layout takes it over.
MonoText* paragraph(const QString& text)
{
    return new MonoText(text, mono::systemFont(HelpSection::paragraphSize), MonoText::Tone::secondary);
}

} // namespace

// The content becomes a child of the section and is deleted with it, so a widget can be passed to
// one section only. The title is kept as a string as well, for title() to return.
HelpSection::HelpSection(const QString& title, QWidget* content, QWidget* parent) : QWidget(parent), title_(title)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(spacing);
    layout->addWidget(new MonoText(title, mono::systemFont(titleSize, QFont::DemiBold), MonoText::Tone::primary));
    layout->addWidget(content);
}

// Wraps the text in a paragraph and hands over to the constructor above, so both kinds of section
// share one layout.
HelpSection::HelpSection(const QString& title, const QString& text, QWidget* parent)
    : HelpSection(title, paragraph(text), parent)
{
}

// Two texts in a tight column; neither is stored, as nothing reads them back.
HelpFact::HelpFact(const QString& label, const QString& detail, QWidget* parent) : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    layout->addWidget(new MonoText(label, mono::systemFont(labelSize, QFont::Medium), MonoText::Tone::primary));
    layout->addWidget(new MonoText(detail, mono::systemFont(detailSize), MonoText::Tone::secondary));
}

HelpView::HelpView(QWidget* parent) : QScrollArea(parent)
{
    // The frame is off, so the text width follows from these numbers: 440 less the 10 px scroll
    // bar and 28 of padding on both sides leaves 374.
    setFixedSize(pageWidth, pageHeight);
    setFrameShape(QFrame::NoFrame);
    // Makes the page follow the viewport's width, so long texts wrap instead of running past the
    // right edge, where no horizontal bar could reach them.
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The scroll area takes ownership of the bar and deletes the one it had.
    setVerticalScrollBar(new SlimScrollBar);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // Lets the page take the keyboard by Tab or click, so that the arrow and page keys can scroll
    // it.
    setFocusPolicy(Qt::StrongFocus);

    auto* page = new QWidget;
    page->setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(padding, padding, padding, padding);
    layout->setSpacing(sectionSpacing);

    // Keeps sections_ in the same order as the page. The pointers in it do not own anything: the
    // sections belong to the page, which goes with the view.
    auto add = [&](HelpSection* section) {
        sections_.push_back(section);
        layout->addWidget(section);
    };

    // Says "the selected key" rather than naming it, so the text stays right when another trigger
    // key is chosen; the record button's tooltip does name the key.
    add(new HelpSection(
        QStringLiteral("Key"),
        QStringLiteral("Double-tap the selected key (×2) to start or stop recording. A single press does nothing.")));
    add(new HelpSection(QStringLiteral("Language"),
                        QStringLiteral("Korean, Chinese, and Japanese switch the model to Whisper automatically, since "
                                       "Parakeet doesn't cover them.")));
    // The entries are created inside the braces and owned by the stack, which in turn becomes the
    // section's content.
    add(new HelpSection(
        QStringLiteral("Model"),
        stack({new HelpFact(QStringLiteral("Built-in (PocketSphinx)"),
                            // This desktop's built-in recogniser is PocketSphinx and never uses a network.
                            QStringLiteral("Always available, no setup. Runs the built-in recogniser (CMU PocketSphinx) "
                                           "on this computer — dictation always works, with no download.")),
               new HelpFact(QStringLiteral("Parakeet"),
                            QStringLiteral("Fast, on-device model. Covers English and European languages.")),
               new HelpFact(QStringLiteral("Whisper"),
                            QStringLiteral("Widest language support, including Korean, Chinese, and Japanese."))},
              factSpacing)));
    add(new HelpSection(QStringLiteral("Show widget"),
                        QStringLiteral("Turn this off to dictate with no floating widget at all — recording, "
                                       "transcription, and copy/paste work exactly the same, with the tray icon as the "
                                       "only indicator. Permission prompts and error messages still appear, so nothing "
                                       "fails silently.")));
    add(new HelpSection(
        QStringLiteral("Sound"),
        QStringLiteral("Plays two rising beeps when recording starts and two falling beeps when it stops.")));
    // The download size is plain text here and is not computed from the models.
    add(new HelpSection(QStringLiteral("Advanced"),
                        QStringLiteral("Dark mode and Glass mode change how the app looks. Reset vantu dictate starts over "
                                       "from scratch if something isn't working: it restores every setting, asks for "
                                       "Accessibility permission again, and re-downloads the speech models (about 3 GB). "
                                       "Your Dictate Log is kept.")));
    add(new HelpSection(QStringLiteral("Not pasting?"),
                        QStringLiteral("Pasting needs Accessibility permission: the desktop must let vantu dictate send "
                                       "the paste shortcut. If your text is copied but not pasted, open Settings and click "
                                       "Grant Access next to Accessibility, which tells you what your desktop needs (on "
                                       "X11, the XTest extension).")));
    // This and the next section state what the settings do by default, so a changed default needs
    // a changed text.
    add(new HelpSection(QStringLiteral("Fix grammar & punctuation"),
                        QStringLiteral("Off by default. Cleans up capitalization and punctuation locally. Won't change "
                                       "your wording.")));
    add(new HelpSection(QStringLiteral("Copy & paste automatically"),
                        QStringLiteral("By default your text is pasted and your clipboard is left as it was. Turn on Copy "
                                       "automatically to also keep the text on your clipboard.")));
    add(new HelpSection(QStringLiteral("Dictate Log"),
                        QStringLiteral("Your dictation history, newest first, with a copy and a delete button on each "
                                       "entry. Copy All takes the whole log in the order it was spoken; Delete All clears "
                                       "it after asking you to confirm.")));
    // Describes what the application does with the keyboard, audio, text and network. A change to
    // any of these has to be matched here.
    add(new HelpSection(
        QStringLiteral("Privacy"),
        QStringLiteral(
            "vantu dictate watches your keyboard only to detect the activation shortcut, and simulates the paste "
            "shortcut (Control+V) only to paste your transcript. Transcription itself happens on this computer, "
            "or over a local connection to the Parakeet/Whisper helper app also running on this computer. "
            "Separately, setting up Parakeet and Whisper downloads the speech service's components from PyPI and "
            "the model files from Hugging Face, one time; no audio or text is sent in doing so. The app collects "
            "no analytics or telemetry.")));
    // The folder and the limit of 500 are written out here, not taken from the log's own code, so
    // they need to be kept in step with it.
    add(new HelpSection(
        QStringLiteral("Where transcripts are stored"),
        QStringLiteral("Dictate Log saves your transcripts on this computer, in your data folder "
                       "(~/.local/share/vantu dictate), so they survive quitting the app. They are never "
                       "uploaded. It keeps the most recent 500, and Delete All removes them permanently.")));

    // A plain line without a label, so it is a MonoText and not a HelpFact; it closes the stack
    // below, which accepts any widget.
    auto* attribution =
        new MonoText(QStringLiteral("Parakeet TDT is used under CC BY 4.0, which requires this attribution."),
                     mono::systemFont(mono::captionSize), MonoText::Tone::secondary);
    add(new HelpSection(
        QStringLiteral("Credits"),
        stack({new HelpFact(QStringLiteral("Parakeet TDT 0.6B v3"),
                            QStringLiteral("NVIDIA, MLX port by mlx-community, run via parakeet-mlx (Apache 2.0) — model "
                                           "weights CC BY 4.0, unmodified")),
               new HelpFact(QStringLiteral("Whisper small"),
                            QStringLiteral("OpenAI, CTranslate2 conversion by SYSTRAN, run via faster-whisper — MIT")),
               new HelpFact(QStringLiteral("MLX"), QStringLiteral("Apple — MIT")),
               // The built-in recogniser of this desktop, with its licence.
               new HelpFact(QStringLiteral("CMU PocketSphinx"),
                            QStringLiteral("Carnegie Mellon University — BSD-style licence; US English model from Debian")),
               attribution},
              factSpacing)));
    // Takes up spare height at the end, so the sections keep their spacing if the page is taller
    // than its content.
    layout->addStretch(1);
    // Comes after the layout has been set and filled, as QScrollArea expects; from here on the
    // scroll area owns the page.
    setWidget(page);
    // Keeps the viewport from filling itself with the palette's background colour.
    viewport()->setAutoFillBackground(false);
}
