/*
 * Builds the settings page as one fixed-width column and keeps it in step with the stored
 * settings. Controls write to the user defaults, and refresh() reads everything back into the
 * rows, so the defaults are the single source of what is shown. refresh() also runs when model
 * readiness, the Accessibility grant or a reset changes. The advanced part unfolds frame by frame
 * from one animated value. The column is placed by hand, and the height it will end at is passed
 * to the window through a callback, once per new value.
 */
#include "ui/settings/PreferencesView.h"

#include "app/DictationSession.h"
#include "ui/ApplicationAppearance.h"
#include "input/AccessibilityPermission.h"
#include "platform/AccessibilityTrust.h"
#include "platform/DesktopShortcuts.h"
#include "platform/KeyEventSource.h"
#include "platform/LoginItem.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "settings/AppSettings.h"
#include "settings/AutoCloseDelay.h"
#include "settings/TriggerKey.h"
#include "settings/VoiceLanguage.h"
#include "speechservice/LocalModelStore.h"
#include "speechservice/LocalASRSidecarClient.h"
#include "speechservice/ServicePort.h"
#include "transcription/TranscriptionReadiness.h"
#include "ui/FocusRingVisibility.h"
#include "ui/MonoStyle.h"
#include "ui/Symbols.h"
#include "ui/settings/StartAtLoginRow.h"
#include "ui/controls/HoverPillButton.h"
#include "ui/controls/HoverRow.h"
#include "ui/controls/InfoButton.h"
#include "ui/controls/MenuRow.h"
#include "ui/controls/MonoButton.h"
#include "ui/controls/MonoSwitchRow.h"
#include "ui/controls/RecordControlButton.h"
#include "ui/controls/ResetStatusView.h"
#include "ui/controls/SettingsSection.h"
#include "ui/settings/ToggleShortcutOffer.h"
#include "ui/text/MonoText.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QVBoxLayout>

#include <cmath>

namespace {

using Engine = ModelEngine;

QString storedString(const QString& key)
{
    // The type is checked because QVariant would turn a number into text: a stored 5 would read as
    // "5". Anything but a real string counts as not set.
    const QVariant value = platform::userDefaults().object(key);
    return value.typeId() == QMetaType::QString ? value.toString() : QString();
}

TriggerKey shownTriggerKey()
{
    // A missing or unknown value shows as Control. The fallback is for display only and is not
    // written back.
    return TriggerKey::fromRawValue(storedString(AppSettings::Keys::triggerKey)).value_or(TriggerKey(TriggerKey::control));
}

VoiceLanguage shownLanguage()
{
    // Same rule as for the key: whatever cannot be read as a language shows as English, and the
    // store keeps what it had.
    return VoiceLanguage::fromRawValue(storedString(AppSettings::Keys::selectedLanguage))
        .value_or(VoiceLanguage(VoiceLanguage::english));
}

// Anything but the built-in and Whisper reads as Parakeet, as the model menu shows it.
TranscriptionModel shownModel()
{
    // A missing value, an unknown string and a known model outside the two named below all end at
    // the last line.
    const auto stored = TranscriptionModel::fromRawValue(storedString(AppSettings::Keys::transcriptionModel));
    if (stored
        && (*stored == TranscriptionModel(TranscriptionModel::appleOnDevice)
            || *stored == TranscriptionModel(TranscriptionModel::whisperLocal)))
        return *stored;
    return TranscriptionModel(TranscriptionModel::parakeetLocal);
}

AutoCloseDelay shownDelay()
{
    const QVariant value = platform::userDefaults().object(AppSettings::Keys::autoCloseDelay);
    bool ok = false;
    const qlonglong raw = value.toLongLong(&ok);
    // A successful conversion is not enough, since toLongLong() also accepts the string "5" or the
    // boolean true. Only the two integer types count. An integer that matches no offered delay
    // falls back to three seconds as well.
    const bool integer = ok && (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int);
    return (integer ? AutoCloseDelay::fromRawValue(raw) : std::nullopt)
        .value_or(AutoCloseDelay(AutoCloseDelay::threeSeconds));
}

QString keyLabel(const TriggerKey& key) { return key.displayName() + QStringLiteral(" × 2"); }

// The chevron of the Advanced row, turned a quarter while the advanced settings are open.
class AdvancedButton : public HoverRow {
public:
    // The angle is asked for at each paint rather than stored, so whoever animates it must also
    // call update() on this button; showAdvancedFrame() does.
    explicit AdvancedButton(std::function<double()> rotation) : rotation_(std::move(rotation))
    {
        setFocusPolicy(Qt::StrongFocus);
        setCursor(Qt::PointingHandCursor);
        // Measured with the same font that build() sets on the button, so that the text has its
        // padding above and below. A change to one of the two needs the other.
        setMinimumHeight(QFontMetrics(mono::systemFont(mono::calloutSize)).height() + 2 * verticalPadding);
    }
    std::function<void()> pressed;

protected:
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        // Acts on release and only inside the row, so a press can be called off by dragging away.
        // An unset callback is allowed.
        if (rect().contains(event->position().toPoint()) && pressed)
            pressed();
    }
    void keyPressEvent(QKeyEvent* event) override
    {
        // Keys not handled here go on to the base class, so that focus movement and shortcuts keep
        // working.
        if ((event->key() == Qt::Key_Space || event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && pressed)
            pressed();
        else
            HoverRow::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        paintHighlight(painter);
        const bool dark = mono::isDark(this);
        const QRectF content = QRectF(rect()).adjusted(horizontalPadding, 0, -horizontalPadding, 0);
        painter.setFont(font());
        painter.setPen(mono::primary(dark));
        painter.drawText(content, Qt::AlignLeft | Qt::AlignVCenter, QStringLiteral("Advanced"));
        const double size = 11;
        // The double chevron is only measured here, to find how far from the right edge the centre
        // lies; the shape drawn is the single one below.
        const QPointF centre(content.right() - symbolWidth(Symbol::chevronUpChevronDown, size) / 2, content.center().y());
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        // Moving the origin to the chevron's centre first makes it turn in place; rotating first
        // would swing it around the widget's corner.
        painter.translate(centre);
        painter.rotate(rotation_() * 90.0);
        // A right-pointing chevron, drawn as two strokes.
        QPen pen(mono::secondary(dark), std::max(1.0, size * 0.13), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        painter.setPen(pen);
        // At size 11, h is 3.52, so the strokes run from (-1.76, -3.52) to the tip at (1.76, 0)
        // and back to (-1.76, 3.52). A rotation value of 1 turns the tip to point down.
        const double h = size * 0.32;
        painter.drawPolyline(QPolygonF{QPointF(-h / 2, -h), QPointF(h / 2, 0), QPointF(-h / 2, h)});
        painter.restore();
        if (FocusRingVisibility::showsRing(this))
            mono::drawFocusRing(painter, mono::continuousRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 6), dark);
    }

private:
    std::function<double()> rotation_;
};

} // namespace

// The advanced settings' place in their section: as tall as the settings times how far they
// are revealed (0 to 1), showing them clipped at its bottom edge and slid up by what is not
// yet revealed, so they come down from under the Advanced row as the section grows.
class AdvancedReveal : public QWidget {
public:
    explicit AdvancedReveal(QWidget* content) : content_(content)
    {
        // Reparenting hands over ownership and makes the content a child, which is what clips it
        // to this widget's rectangle.
        content_->setParent(this);
        QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Fixed);
        // Without this flag in the policy a layout would use the plain size hint, and text that
        // wraps at the real width would get the wrong height.
        policy.setHeightForWidth(true);
        setSizePolicy(policy);
    }
    void setRevealed(double revealed)
    {
        revealed_ = std::clamp(revealed, 0.0, 1.0);
        // The layout is told to ask for the new height, and the content is moved right away, so
        // the slide does not wait for the widget itself to be resized.
        updateGeometry();
        place();
    }
    double revealed() const { return revealed_; }
    int naturalHeight(int width) const
    {
        // Content with wrapping text depends on the width. Where no height for the width is to be
        // had, the size hint stands in, so callers get a usable number either way.
        const int forWidth = content_->hasHeightForWidth() ? content_->heightForWidth(width) : -1;
        return forWidth > 0 ? forWidth : content_->sizeHint().height();
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return int(std::lround(naturalHeight(width) * revealed_)); }
    QSize sizeHint() const override
    {
        // Before the first layout the width may still be 0, and wrapping at 0 would give a useless
        // height, so the content's preferred width is used until then.
        const int width = this->width() > 0 ? this->width() : content_->sizeHint().width();
        return QSize(content_->sizeHint().width(), heightForWidth(width));
    }
    // The minimum equals the wanted height, which keeps a layout from squeezing the revealed part
    // any further.
    QSize minimumSizeHint() const override { return QSize(0, heightForWidth(width())); }

protected:
    void resizeEvent(QResizeEvent*) override { place(); }

private:
    void place()
    {
        // The content keeps its full height and moves up by the hidden share. With 200 pixels at a
        // quarter revealed, it sits at -150 in a widget 50 tall, so its lowest 50 pixels show.
        const int natural = naturalHeight(width());
        content_->setGeometry(0, -int(std::lround(natural * (1 - revealed_))), width(), natural);
    }
    QWidget* content_;
    double revealed_ = 0;
};

namespace {

QWidget* paddedRow(QLayout* content)
{
    // The row takes over the layout it is given, so each call needs a layout that is not yet
    // installed on a widget. Its margins are replaced by those of the other rows.
    auto* row = new QWidget;
    content->setContentsMargins(HoverRow::horizontalPadding, HoverRow::verticalPadding, HoverRow::horizontalPadding,
                                HoverRow::verticalPadding);
    row->setLayout(content);
    return row;
}

} // namespace

// The order matters: build() makes the widgets that placeColumn() and refresh() use without
// testing for them. The signals are connected before the final refresh(), which gives the rows
// their first values.
PreferencesView::PreferencesView(DictationSession* overlay, std::function<void(double)> onHeightChange, ResetJob resetJob,
                                 QWidget* parent)
    : QWidget(parent), overlay_(overlay), onHeightChange_(std::move(onHeightChange)), resetJob_(std::move(resetJob))
{
    accessibilityGranted_ = platform::accessibilityTrust().isProcessTrusted();
    build();
    placeColumn();
    // Frames are wanted while either animation runs; showAdvancedFrame() then reads both the
    // reveal and, through the button's repaint, the chevron.
    ticker_ = std::make_unique<motion::FrameTicker>(
        60, [this] { return chevron_.isAnimating() || advancedFade_.isAnimating(); }, [this] { showAdvancedFrame(); });

    QPointer<PreferencesView> self(this);
    // The grant is given outside this page, so it is asked for at intervals. The callback holds a
    // guarded pointer in case it runs when the view has gone.
    accessibilityPoll_ = platform::mainQueue().every(accessibilityPollInterval, [self] {
        if (self)
            self->pollAccessibility();
    });
    auto& readiness = TranscriptionReadiness::shared();
    connect(&readiness, &TranscriptionReadiness::isReadyChanged, this, [this] { refresh(); });
    connect(&readiness, &TranscriptionReadiness::readyModelChanged, this, [this] { refresh(); });
    // Every part of the reset job is optional, so each is tested before use, here and in
    // refresh().
    if (resetJob_.observe)
        resetJob_.observe(this, [self] {
            if (self)
                self->refresh();
        });
    refresh();
}

PreferencesView::~PreferencesView()
{
    // Stops the repeating poll, which would otherwise go on with nothing left to update.
    if (accessibilityPoll_)
        accessibilityPoll_->invalidate();
}

void PreferencesView::build()
{
    // The column is placed by hand at its own height: a layout would squeeze it into the window
    // while the window is still growing to fit it, or hold the window's size to the column's.
    column_ = new QWidget(this);
    column_->setFixedWidth(columnWidth);
    QSizePolicy columnPolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Lets the column answer for its height at the fixed width, which columnHeight() asks for
    // first.
    columnPolicy.setHeightForWidth(true);
    column_->setSizePolicy(columnPolicy);
    column_->setFont(mono::systemFont(mono::calloutSize));
    // The column is in no layout of its parent, so its layout requests would not lead to a new
    // placement here. eventFilter() picks them up instead.
    column_->installEventFilter(this);

    auto* layout = new QVBoxLayout(column_);
    layout->setContentsMargins(20, 16, 20, 20);
    layout->setSpacing(14);

    auto* record = new RecordControlButton(overlay_);
    record->setLargeControlSize(true);
    record->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    addColumnWide(layout, record, MonoButton::focusMargin);

    // Key, language and model, with the unreachable note under them.
    auto* coreBlock = new QWidget;
    auto* coreLayout = new QVBoxLayout(coreBlock);
    coreLayout->setContentsMargins(0, 0, 0, 0);
    coreLayout->setSpacing(6);
    auto* core = new SettingsSection;
    keyRow_ =
        new MenuRow(QStringLiteral("Key"), QString(), QStringLiteral("The key you double-tap to start and stop dictating"));
    languageRow_ = new MenuRow(QStringLiteral("Language"), QString(), QStringLiteral("The language you'll be speaking"));
    modelRow_ = new MenuRow(QStringLiteral("Model"), QString(),
                            QStringLiteral("Which speech-to-text model turns your voice into text"));
    core->addRow(keyRow_);
    core->addDivider();
    core->addRow(languageRow_);
    core->addDivider();
    core->addRow(modelRow_);
    // Core rows and note share a block with its own, smaller spacing, so the note stays close to
    // the rows it explains rather than at the distance between sections.
    coreLayout->addWidget(core);
    unreachableBox_ = new QWidget;
    auto* noteLayout = new QVBoxLayout(unreachableBox_);
    noteLayout->setContentsMargins(4, 0, 4, 0);
    unreachable_ = new MonoText(QString(), mono::systemFont(mono::captionSize), MonoText::Tone::secondary);
    noteLayout->addWidget(unreachable_);
    coreLayout->addWidget(unreachableBox_);
    layout->addWidget(coreBlock);
    for (MenuRow* row : {keyRow_, languageRow_, modelRow_})
        connect(row, &MenuRow::menuOpened, this, [this] { rebuildMenus(); });

    // The five switches.
    auto* switches = new SettingsSection;
    // A switch needs two entries: one here to be built and one in refresh()'s list of values to
    // show what is stored. With only the first it would write the setting but never display it.
    const struct {
        const QString& key;
        const char* title;
        const char* tooltip;
    } switchRows[] = {
        {AppSettings::Keys::showWidgetEnabled, "Show widget", "Show the floating recording widget"},
        {AppSettings::Keys::grammarCheckEnabled, "Fix grammar & punctuation", "Clean up capitalization and punctuation"},
        {AppSettings::Keys::autoCopyEnabled, "Copy automatically", "Also keep the text on your clipboard"},
        {AppSettings::Keys::autoPasteEnabled, "Paste automatically", "Type the text where your cursor is"},
        {AppSettings::Keys::soundEnabled, "Sound", "Beep when recording starts and stops"},
    };
    bool first = true;
    for (const auto& s : switchRows) {
        if (!first)
            switches->addDivider();
        first = false;
        auto* row = new MonoSwitchRow(QString::fromUtf8(s.title));
        row->setToolTip(QString::fromUtf8(s.tooltip));
        // The handler keeps its own copy of the key, as the table it comes from is gone once
        // build() returns.
        const QString key = s.key;
        connect(row, &QAbstractButton::toggled, this, [this, key](bool on) {
            // refresh() raises this flag while it sets the switches, so only a change made by the
            // user is written.
            if (!showingStoredValues_)
                platform::userDefaults().setObject(key, on);
        });
        switches->addRow(row);
        switches_.emplace_back(key, row);
    }
    // No login item means no row, and startAtLogin_ has to be tested wherever it is used. The row
    // is also kept out of switches_, since its state is not one of the plain stored settings.
    if (platform::LoginItem* loginItem = platform::loginItem()) {
        switches->addDivider();
        startAtLogin_ = new StartAtLoginRow(*loginItem);
        switches->addRow(startAtLogin_);
    }
    layout->addWidget(switches);

    // Closing of the result card, and Accessibility.
    auto* closing = new SettingsSection;
    closeRow_ = new MenuRow(QStringLiteral("Close"), QString(), QStringLiteral("When the result card closes by itself"));
    connect(closeRow_, &MenuRow::menuOpened, this, [this] { rebuildMenus(); });
    closing->addRow(closeRow_);
    closing->addDivider();
    auto* access = new QHBoxLayout;
    access->setSpacing(4);
    auto* accessTitle =
        new MonoText(QStringLiteral("Accessibility"), mono::systemFont(mono::calloutSize), MonoText::Tone::primary);
    accessTitle->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    access->addWidget(accessTitle, 0, Qt::AlignVCenter);
    access->addWidget(new InfoButton(QStringLiteral("Lets the shortcut and auto-paste work in any app.")));
    access->addStretch(1);
    granted_ = new QLabel(QStringLiteral("Granted"));
    granted_->setFont(mono::systemFont(mono::calloutSize));
    access->addWidget(granted_, 0, Qt::AlignVCenter);
    grantAccess_ = new HoverPillButton(QStringLiteral("Grant Access…"));
    grantAccess_->setFont(mono::systemFont(mono::calloutSize));
    grantAccess_->setToolTip(QStringLiteral("Allow vantu dictate to paste for you"));
    connect(grantAccess_, &QAbstractButton::clicked, this, [] { AccessibilityPermission::requestFresh(); });
    access->addWidget(grantAccess_);
    closing->addRow(paddedRow(access));
    // A shortcut of the desktop's own that runs the toggle command, where one can be added.
    if (platform::DesktopShortcuts* shortcuts = platform::desktopShortcuts(); shortcuts && shortcuts->canAddShortcut()) {
        // Decided once, while the page is built: if adding becomes possible later, the row appears
        // only on a newly built page.
        closing->addDivider();
        auto* shortcutLine = new QHBoxLayout;
        shortcutLine->setSpacing(4);
        auto* shortcutTitle =
            new MonoText(QStringLiteral("Shortcut"), mono::systemFont(mono::calloutSize), MonoText::Tone::primary);
        shortcutTitle->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
        shortcutLine->addWidget(shortcutTitle, 0, Qt::AlignVCenter);
        shortcutLine->addWidget(new InfoButton(
            QStringLiteral("A key chord of the desktop's own that starts and stops dictating in every window.")));
        shortcutLine->addStretch(1);
        addShortcut_ = new HoverPillButton(QStringLiteral("Add Shortcut…"));
        addShortcut_->setFont(mono::systemFont(mono::calloutSize));
        addShortcut_->setToolTip(
            QStringLiteral("Add %1 to the desktop's keyboard shortcuts").arg(ToggleShortcutOffer::readableBinding()));
        // The handler keeps the pointer itself, so the shortcuts object must outlive this button.
        connect(addShortcut_, &QAbstractButton::clicked, this,
                [this, shortcuts] { ToggleShortcutOffer::ask(*shortcuts, this); });
        shortcutLine->addWidget(addShortcut_);
        closing->addRow(paddedRow(shortcutLine));
    }
    layout->addWidget(closing);

    // Advanced: the text options, appearance and the reset, unfolding under their row.
    auto* advanced = new SettingsSection;
    // Gives the button the animated value itself, not a snapshot, so each repaint shows the
    // current angle.
    auto* advancedButton = new AdvancedButton([this] { return chevron_.value(); });
    advancedButton->setFont(mono::systemFont(mono::calloutSize));
    advancedButton->pressed = [this] { setAdvancedOpen(!advancedOpen_); };
    advancedButton_ = advancedButton;
    advanced->addRow(advancedButton);
    advancedContent_ = new QWidget;
    auto* advancedLayout = new QVBoxLayout(advancedContent_);
    advancedLayout->setContentsMargins(0, 0, 0, 0);
    advancedLayout->setSpacing(0);
    advancedLayout->addWidget(new RowDivider);
    // How a dictation's words are written out. They are on by default and seldom changed.
    const struct {
        const QString& key;
        const char* title;
        const char* tooltip;
    } textRows[] = {
        {AppSettings::Keys::spokenPunctuationEnabled, "Spoken punctuation",
         "Say “comma”, “period” or “new line” to type it; “literal comma” types the word"},
        {AppSettings::Keys::numbersAsDigitsEnabled, "Numbers as digits",
         "Write amounts, times, years and counts over ten in digits"},
        {AppSettings::Keys::sentenceCapitalsEnabled, "Capitals and question marks",
         "Capitalize sentences and names, and end questions with “?”"},
        {AppSettings::Keys::spaceBetweenDictationsEnabled, "Space between dictations",
         "Start with a space when you dictate again into the same window without typing in between"},
    };
    // Each row is followed by a divider, the last one too, because the note comes after it. The
    // same key list rule holds as for the main switches.
    for (const auto& t : textRows) {
        auto* row = new MonoSwitchRow(QString::fromUtf8(t.title));
        row->setToolTip(QString::fromUtf8(t.tooltip));
        const QString key = t.key;
        connect(row, &QAbstractButton::toggled, this, [this, key](bool on) {
            if (!showingStoredValues_)
                platform::userDefaults().setObject(key, on);
        });
        switches_.emplace_back(key, row);
        advancedLayout->addWidget(row);
        advancedLayout->addWidget(new RowDivider);
    }
    auto* textNoteLine = new QVBoxLayout;
    textNoteLine->addWidget(new MonoText(QStringLiteral("Numbers, capitals and question marks are for the built-in model; "
                                                        "Parakeet and Whisper write their own."),
                                         mono::systemFont(mono::captionSize), MonoText::Tone::secondary));
    advancedLayout->addWidget(paddedRow(textNoteLine));
    advancedLayout->addWidget(new RowDivider);
    // Dark and glass mode are wired apart from the tables because they have to act on the open
    // windows as well as store the value.
    auto* dark = new MonoSwitchRow(QStringLiteral("Dark mode"));
    dark->setToolTip(QStringLiteral("Use the dark appearance"));
    connect(dark, &QAbstractButton::toggled, this, [this](bool on) {
        if (showingStoredValues_)
            return;
        // Stored before it is applied, because the line that applies it reads the setting back
        // through AppSettings.
        platform::userDefaults().setObject(AppSettings::Keys::darkAppearanceEnabled, on);
        if (qApp)
            ApplicationAppearance::apply(AppSettings::darkAppearanceEnabled());
    });
    switches_.emplace_back(AppSettings::Keys::darkAppearanceEnabled, dark);
    advancedLayout->addWidget(dark);
    advancedLayout->addWidget(new RowDivider);
    auto* glass = new MonoSwitchRow(QStringLiteral("Glass mode"));
    glass->setToolTip(QStringLiteral("Frosted, see-through window backgrounds"));
    connect(glass, &QAbstractButton::toggled, this, [this](bool on) {
        if (showingStoredValues_)
            return;
        platform::userDefaults().setObject(AppSettings::Keys::glassBackgroundEnabled, on);
        // Every window that reads the setting follows at once.
        for (QWidget* window : QApplication::topLevelWidgets())
            window->update();
    });
    switches_.emplace_back(AppSettings::Keys::glassBackgroundEnabled, glass);
    advancedLayout->addWidget(glass);
    advancedLayout->addWidget(new RowDivider);
    auto* resetBlock = new QVBoxLayout;
    resetBlock->setSpacing(6);
    auto* resetLine = new QHBoxLayout;
    resetLine->setSpacing(6);
    resetButton_ = new HoverPillButton(QStringLiteral("Reset vantu dictate…"));
    resetButton_->setFont(mono::systemFont(mono::calloutSize));
    resetButton_->setToolTip(QStringLiteral("Start over: restore settings and re-download the models"));
    connect(resetButton_, &QAbstractButton::clicked, this, [this] {
        if (resetJob_.confirmAndReset)
            resetJob_.confirmAndReset();
    });
    resetLine->addWidget(resetButton_);
    resetLine->addWidget(new InfoButton(QStringLiteral(
        "Starts over from scratch if something isn't working: restores all settings, asks for Accessibility again, and "
        "re-downloads the speech models. Your Dictate Log is kept.")));
    resetLine->addStretch(1);
    resetBlock->addLayout(resetLine);
    resetStatus_ = new ResetStatusView;
    resetBlock->addWidget(resetStatus_);
    advancedLayout->addWidget(paddedRow(resetBlock));
    // The content owns this effect, and showAdvancedFrame() fetches it from there by type. Another
    // effect set on the content would replace it and end the fade.
    advancedContent_->setGraphicsEffect(new QGraphicsOpacityEffect(advancedContent_));
    advancedReveal_ = new AdvancedReveal(advancedContent_);
    // Starts folded, matching a reveal of 0. A hidden widget also takes no room in its section's
    // layout.
    advancedReveal_->setVisible(false);
    advanced->addRow(advancedReveal_);
    layout->addWidget(advanced);
}

void PreferencesView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // The work below is for the first showing only; coming back to the page later does not adopt a
    // model again.
    if (appeared_)
        return;
    appeared_ = true;
    // Adopted before refresh(), so that the model row shows the outcome. The locales have to be
    // there by then too, since modelLabel() looks them up for the built-in model.
    AppSettings::adoptBestAvailableModel();
    availableLocales_ = AppSettings::availableOnDeviceLocaleIdentifiers();
    accessibilityGranted_ = platform::accessibilityTrust().isProcessTrusted();
    refresh();
}

// Names a model together with the reason it cannot be used at present, if there is one. The result
// depends on the stored language and the downloads, so it has to be worked out again after either
// changes.
QString PreferencesView::modelLabel(const TranscriptionModel& model) const
{
    const VoiceLanguage language = shownLanguage();
    switch (model.value()) {
    case TranscriptionModel::appleOnDevice:
        // The built-in recogniser transcribes only with the language's installed model:
        // without it the label says so.
        return availableLocales_.contains(language.appleLocaleIdentifier())
                   ? QStringLiteral("Built-in (PocketSphinx)")
                   : QStringLiteral("Built-in (no model for this language)");
    case TranscriptionModel::parakeetLocal:
        // The download is checked before the language, so with both lacking the label reads "not
        // downloaded". That is the first thing the user has to settle.
        if (!LocalModelStore::isModelDownloaded(Engine::parakeet))
            return QStringLiteral("Parakeet — not downloaded");
        if (!language.isSupportedByParakeet())
            return QStringLiteral("Parakeet — not for ") + language.displayName();
        return QStringLiteral("Parakeet (local, NVIDIA/MLX)");
    case TranscriptionModel::whisperLocal:
        return LocalModelStore::isModelDownloaded(Engine::whisper)
                   ? QStringLiteral("Whisper (local, broadest language support)")
                   : QStringLiteral("Whisper — not downloaded");
    }
    // Reached by a model that the switch does not name; it goes by its ordinary name.
    return model.displayName();
}

bool PreferencesView::isModelSelectable(const TranscriptionModel& model) const
{
    switch (model.value()) {
    case TranscriptionModel::appleOnDevice:
        // The built-in model can be picked even when its label says that the language has no
        // model, so at least one choice stays open.
        return true;
    case TranscriptionModel::parakeetLocal:
        // Needs the same two conditions that modelLabel() checks for Parakeet, so a disabled entry
        // carries its reason in its text. A change to one belongs in the other.
        return LocalModelStore::isModelDownloaded(Engine::parakeet) && shownLanguage().isSupportedByParakeet();
    case TranscriptionModel::whisperLocal:
        return LocalModelStore::isModelDownloaded(Engine::whisper);
    }
    return false;
}

// Fills all four menus from scratch out of the stored settings, so check marks and enabled states
// come from one reading. It runs from refresh() and again when a menu opens, which picks up a
// model downloaded since then.
void PreferencesView::rebuildMenus()
{
    QMenu* keys = keyRow_->menu();
    keys->clear();
    for (const TriggerKey& key : TriggerKey::allCases()) {
        // Fn is offered only where a keyboard's Fn key reaches the desktop (most PC keyboards
        // keep it to themselves), or while it is the stored key.
        if (key == TriggerKey(TriggerKey::fn) && !platform::keyboardReportsFunctionKey() && !(shownTriggerKey() == key))
            continue;
        QAction* action = keys->addAction(keyLabel(key));
        action->setCheckable(true);
        action->setChecked(key == shownTriggerKey());
        // The handler carries the raw value, which is the form that is stored and that
        // shownTriggerKey() reads.
        const QString raw = key.rawValue();
        connect(action, &QAction::triggered, this, [this, raw] {
            platform::userDefaults().setObject(AppSettings::Keys::triggerKey, raw);
            refresh();
        });
    }
    QMenu* languages = languageRow_->menu();
    languages->clear();
    for (const VoiceLanguage& language : VoiceLanguage::allCases()) {
        QAction* action = languages->addAction(language.displayName());
        action->setCheckable(true);
        action->setChecked(language == shownLanguage());
        const QString raw = language.rawValue();
        connect(action, &QAction::triggered, this, [this, raw] { pickLanguage(raw); });
    }
    QMenu* models = modelRow_->menu();
    models->clear();
    for (const TranscriptionModel& model : TranscriptionModel::allCases()) {
        QAction* action = models->addAction(modelLabel(model));
        action->setCheckable(true);
        action->setChecked(model == shownModel());
        // An unusable model stays in the list, greyed out, rather than vanishing, so its label can
        // say what is lacking.
        action->setEnabled(isModelSelectable(model));
        connect(action, &QAction::triggered, this, [this, model] { pickModel(model); });
    }
    QMenu* delays = closeRow_->menu();
    delays->clear();
    for (const AutoCloseDelay& delay : AutoCloseDelay::allCases()) {
        QAction* action = delays->addAction(delay.displayName());
        action->setCheckable(true);
        action->setChecked(delay == shownDelay());
        const int raw = delay.rawValue();
        connect(action, &QAction::triggered, this, [this, raw] {
            // Written as an integer type on purpose: shownDelay() ignores other types and would go
            // on showing three seconds.
            platform::userDefaults().setObject(AppSettings::Keys::autoCloseDelay, qlonglong(raw));
            refresh();
        });
    }
}

void PreferencesView::pickLanguage(const QString& raw)
{
    platform::userDefaults().setObject(AppSettings::Keys::selectedLanguage, raw);
    // Runs after the new language is stored and before the model is read back below, so what is
    // saved is the model in effect after the adoption.
    AppSettings::adoptBestAvailableModel();
    // The model row follows the model the application will really use.
    platform::userDefaults().setObject(AppSettings::Keys::transcriptionModel, AppSettings::transcriptionModel().rawValue());
    TranscriptionReadiness::shared().beginWarmingIfNeeded();
    // Comes last because it only shows what the steps above have stored.
    refresh();
}

void PreferencesView::pickModel(const TranscriptionModel& model)
{
    // Records that this model was picked by hand. pickLanguage() also changes the stored model but
    // leaves this mark alone, as that is not the user's choice of a model.
    platform::userDefaults().setObject(AppSettings::Keys::modelChosenByUser, true);
    platform::userDefaults().setObject(AppSettings::Keys::transcriptionModel, model.rawValue());
    // Started after the model is stored, as warming takes no argument naming the model that was
    // picked.
    TranscriptionReadiness::shared().beginWarmingIfNeeded();
    refresh();
}

bool PreferencesView::unreachableNoteApplies(const TranscriptionModel& stored, std::optional<TranscriptionModel> readyModel,
                                             bool isReady)
{
    // The note needs the readiness state to be about the model shown. If Whisper is stored while
    // readiness still speaks of Parakeet, or names no model yet, nothing is claimed. The built-in
    // model never gets the note, since it is the one fallen back to.
    return stored != TranscriptionModel(TranscriptionModel::appleOnDevice) && readyModel && *readyModel == stored
           && !isReady;
}

MonoSwitchRow* PreferencesView::switchRow(const QString& key) const
{
    for (const auto& [k, row] : switches_)
        if (k == key)
            return row;
    // A key without a row gives null, so callers have to test the result.
    return nullptr;
}

// Tells whether the note was switched on by refresh(), whether or not the window is on screen.
bool PreferencesView::showsUnreachableNote() const { return !unreachableBox_->isHidden(); }

QString PreferencesView::unreachableNote() const { return unreachable_->text(); }

// Brings every row in line with the stored settings and the current state; handlers call it after
// writing instead of changing rows themselves. It can run at any time after build(), and running
// it twice changes nothing more.
void PreferencesView::refresh()
{
    keyRow_->setValue(keyLabel(shownTriggerKey()));
    languageRow_->setValue(shownLanguage().displayName());
    const TranscriptionModel model = shownModel();
    modelRow_->setValue(modelLabel(model));
    closeRow_->setValue(shownDelay().displayName());
    rebuildMenus();

    const auto& readiness = TranscriptionReadiness::shared();
    // Judged for the model the row shows, not the raw stored string, so note and row name the same
    // model.
    const bool unreachable = unreachableNoteApplies(model, readiness.readyModel(), readiness.isReady());
    // A port held by someone else is said as such: no setting of ours would mend it.
    unreachable_->setText(LocalASRSidecarClient::servicePortTakenByAnother()
                              ? QStringLiteral("Port ") + QString::number(speechServicePort)
                                    + QStringLiteral(" is in use by another program, so ") + model.shortName()
                                    + QStringLiteral(" can't run and dictation is using the built-in model instead.")
                              : QStringLiteral("Can't reach ") + model.shortName()
                                    + QStringLiteral(" right now, so dictation is using the built-in model instead."));
    // The text above is set even when the note stays hidden; only this line decides whether it is
    // seen.
    unreachableBox_->setVisible(unreachable);

    // The values come from AppSettings rather than from the raw defaults, so a switch shows what
    // the application goes by, including for a setting never stored.
    const std::pair<QString, bool> values[] = {
        {AppSettings::Keys::showWidgetEnabled, AppSettings::showWidgetEnabled()},
        {AppSettings::Keys::grammarCheckEnabled, AppSettings::grammarCheckEnabled()},
        {AppSettings::Keys::autoCopyEnabled, AppSettings::autoCopyEnabled()},
        {AppSettings::Keys::autoPasteEnabled, AppSettings::autoPasteEnabled()},
        {AppSettings::Keys::soundEnabled, AppSettings::soundEnabled()},
        {AppSettings::Keys::darkAppearanceEnabled, AppSettings::darkAppearanceEnabled()},
        {AppSettings::Keys::glassBackgroundEnabled, AppSettings::glassBackgroundEnabled()},
        {AppSettings::Keys::spokenPunctuationEnabled, AppSettings::spokenPunctuationEnabled()},
        {AppSettings::Keys::numbersAsDigitsEnabled, AppSettings::numbersAsDigitsEnabled()},
        {AppSettings::Keys::sentenceCapitalsEnabled, AppSettings::sentenceCapitalsEnabled()},
        {AppSettings::Keys::spaceBetweenDictationsEnabled, AppSettings::spaceBetweenDictationsEnabled()},
    };
    // Null where the platform offers no login item. The row reads its own state, so it is not in
    // the list above.
    if (startAtLogin_)
        startAtLogin_->showStoredValue();
    for (const auto& [key, on] : values) {
        MonoSwitchRow* row = switchRow(key);
        if (row && row->isChecked() != on) {
            // Showing a stored value writes nothing back.
            showingStoredValues_ = true;
            row->setChecked(on);
            // The switch emits its signal within setChecked(), so the handler has already seen the
            // flag and it can be lowered at once. Left up, it would keep later clicks from being
            // stored.
            showingStoredValues_ = false;
        }
    }

    colourGranted();
    // The label and the button share one place in the row, and exactly one of them is shown.
    granted_->setVisible(accessibilityGranted_);
    grantAccess_->setVisible(!accessibilityGranted_);

    // Without a reset job this is false and the status empty, so the button stays enabled and the
    // status view hidden.
    const bool resetting = resetJob_.isResetting && resetJob_.isResetting();
    const QString status = resetJob_.statusText ? resetJob_.statusText() : QString();
    resetButton_->setEnabled(!resetting);
    resetStatus_->setStatus(resetting, status);
    // Stays visible after the reset has ended as long as there is a text, so the outcome can still
    // be read.
    resetStatus_->setVisible(resetting || !status.isEmpty());
    advancedButton_->setToolTip(advancedOpen_ ? QStringLiteral("Hide advanced settings")
                                              : QStringLiteral("Show advanced settings"));
}

// The label holds a colour of its own, which an appearance switch does not repaint.
void PreferencesView::colourGranted()
{
    // Only the label's palette is touched, not the view's own, so this does not bring on another
    // changeEvent() here.
    QPalette palette = granted_->palette();
    palette.setColor(QPalette::WindowText, mono::secondary(mono::isDark(this)));
    granted_->setPalette(palette);
}

void PreferencesView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange && granted_)
        colourGranted();
}

void PreferencesView::setAdvancedOpen(bool open)
{
    // Set first, because refresh(), showAdvancedFrame() and reportHeight() below all read it. It
    // says where the fold is heading, while advancedFade_ says how far it has come.
    advancedOpen_ = open;
    const auto curve = motion::Curve::easeInOut(advancedDuration);
    // Chevron, fade, slide and the section's height all run together, and the window is told
    // the height they end at now, so that it grows or shrinks alongside them.
    chevron_.animateTo(open ? 1.0 : 0.0, curve);
    // Both animations aim at the same end with the same curve, so a click halfway through just
    // turns them round.
    advancedFade_.animateTo(open ? 1.0 : 0.0, curve);
    // Unfolding needs the widget shown before the first frame. When folding it stays visible, and
    // showAdvancedFrame() hides it once the fade has ended.
    if (open)
        advancedReveal_->setVisible(true);
    ticker_->start();
    refresh();
    showAdvancedFrame();
    // Called after the first frame has been laid out, so that the column height it starts from
    // belongs to the current reveal.
    reportHeight();
}

// Applies the current animation value: opacity, revealed height, placement, then the chevron's
// repaint. It is called for each tick and once directly from setAdvancedOpen(), so it works from
// the present value alone and keeps nothing between frames.
void PreferencesView::showAdvancedFrame()
{
    const double revealed = advancedFade_.value();
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(advancedContent_->graphicsEffect())) {
        effect->setOpacity(revealed);
        // Fully shown, the rows are drawn as they are: an opaque effect left on drew nothing
        // after the rows had moved.
        effect->setEnabled(revealed < 1);
    }
    advancedReveal_->setRevealed(revealed);
    // Both tests are needed: the fade is also at rest when fully open, and while folding the
    // settings must stay visible until it ends.
    if (!advancedOpen_ && !advancedFade_.isAnimating())
        advancedReveal_->setVisible(false);
    // This frame's height, laid out now rather than at the next turn of the event loop.
    if (QWidget* section = advancedReveal_->parentWidget())
        section->updateGeometry();
    // The column gets its new height first, then its layout shares that out, then the section's
    // layout places the reveal. Inside out, the inner layout would still work with the old size.
    placeColumn();
    if (QLayout* layout = column_->layout())
        layout->activate();
    if (QWidget* section = advancedReveal_->parentWidget(); section && section->layout())
        section->layout()->activate();
    advancedButton_->update();
}

// The height at this moment, which during the animation is less than the full one. The last
// laid-out height is ignored once the settings are hidden.
int PreferencesView::advancedHeight() const { return advancedReveal_->isHidden() ? 0 : advancedReveal_->height(); }

void PreferencesView::pollAccessibility()
{
    const bool granted = platform::accessibilityTrust().isProcessTrusted();
    // Almost every poll ends here; without this test each one would rebuild all the menus, even
    // one that is open.
    if (granted == accessibilityGranted_)
        return;
    accessibilityGranted_ = granted;
    refresh();
}

bool PreferencesView::eventFilter(QObject* watched, QEvent* event)
{
    // A layout request means that the content's wanted height may have changed, for instance
    // because a note appeared. Placing comes first, so the report below is about the new state.
    if (watched == column_ && event->type() == QEvent::LayoutRequest)
        placeColumn();
    if (watched == column_ && (event->type() == QEvent::Resize || event->type() == QEvent::LayoutRequest))
        reportHeight();
    // The column still gets the event, as this only listens in.
    return QWidget::eventFilter(watched, event);
}

int PreferencesView::columnHeight() const
{
    // Asked for at the fixed width, so wrapped text counts with its real number of lines. The size
    // hint steps in when the layout has no such answer.
    const int forWidth = column_->heightForWidth(columnWidth);
    return forWidth > 0 ? forWidth : column_->sizeHint().height();
}

void PreferencesView::placeColumn()
{
    // Centred when the view is wider than the column: 100 pixels to spare put it at 50. In a
    // narrower view it stays at the left edge rather than starting at a negative position.
    column_->setGeometry(std::max(0, (width() - columnWidth) / 2), 0, columnWidth, columnHeight());
}

void PreferencesView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeColumn();
}

QSize PreferencesView::sizeHint() const { return QSize(columnWidth, columnHeight()); }

// Tells the window which height to take. During an animation that is the final height, so each
// frame's resize of the column arrives here, comes to the same number and goes no further.
void PreferencesView::reportHeight()
{
    // The column's height at its fixed width: wrapped notes and status lines count in full, and
    // the advanced settings as they will be once their unfolding ends.
    int height = columnHeight();
    if (advancedReveal_ && (advancedFade_.isAnimating() || advancedOpen_)) {
        // Before the reveal has a width, the column's is used less its left and right margins of
        // 20 each.
        const int width = advancedReveal_->width() > 0 ? advancedReveal_->width() : columnWidth - 40;
        const int shown = advancedReveal_->isHidden() ? 0 : advancedReveal_->heightForWidth(width);
        // Swaps the part shown now for the part shown at the end. With 300 pixels a quarter
        // revealed, 75 are in the column's height already: opening adds 225, closing takes off 75.
        // Once open and at rest the difference is 0.
        height += (advancedOpen_ ? advancedReveal_->naturalHeight(width) : 0) - shown;
    }
    if (height == lastReportedHeight_)
        return;
    // Stored before the callback, so that if the window resizes the page from within it, the same
    // height is not reported again.
    lastReportedHeight_ = height;
    if (onHeightChange_)
        onHeightChange_(double(height));
}
