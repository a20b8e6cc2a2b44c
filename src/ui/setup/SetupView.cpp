/*
 * Shows one of three setup screens and rebuilds the page from the job's callbacks whenever the job
 * reports a change or the view is shown. rebuild() reads the state, picks the screen, replaces the
 * widgets and ends in updateTick(), which runs a one-second timer only while the view is visible
 * and the job is running. Each tick calls sample(), which measures the bytes in the background and
 * posts the count back to the main thread, where it moves the bar. User actions go out through
 * job_.start, onClose_ and openURL_; the screen itself changes only through rebuild().
 */
#include "ui/setup/SetupView.h"

#include "platform/BackgroundQueues.h"
#include "platform/MainQueue.h"
#include "platform/UserDefaults.h"
#include "settings/AppSettings.h"
#include "settings/TriggerKey.h"
#include "ui/Motion.h"
#include "ui/MonoStyle.h"
#include "ui/Symbols.h"
#include "ui/controls/HoverPillButton.h"
#include "ui/controls/MonoButton.h"
#include "ui/setup/LegalDocuments.h"
#include "ui/text/LinkedText.h"
#include "ui/text/MonoText.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

constexpr double titleSize = 17;

QString storedKeyLabel()
{
    // A missing value, one that is not a string, or a name that TriggerKey does not know falls
    // back to the control key.
    const QVariant value = platform::userDefaults().object(AppSettings::Keys::triggerKey);
    const auto key = value.typeId() == QMetaType::QString ? TriggerKey::fromRawValue(value.toString()) : std::nullopt;
    return key.value_or(TriggerKey(TriggerKey::control)).displayName();
}

} // namespace

// The screen's icon: a filled circle with a tick cut out once the job succeeded, the
// waveform otherwise (30, medium, primary).
class SetupIcon : public QWidget {
public:
    SetupIcon() { setFixedSize(36, 36); }
    // Set by rebuild() before the first paint. Changing it later would also need an update(),
    // since nothing here repaints by itself.
    bool done = false;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QColor color = mono::primary(mono::isDark(this));
        const QPointF centre(height() / 2.0, height() / 2.0);
        if (!done) {
            drawSymbol(painter, Symbol::waveform, centre, 30, color);
            return;
        }
        QPainterPath circle;
        circle.addEllipse(centre, 15, 15);
        QPainterPath tick;
        tick.moveTo(centre + QPointF(-7, 0.5));
        tick.lineTo(centre + QPointF(-2, 5.5));
        tick.lineTo(centre + QPointF(7.5, -5));
        QPainterPathStroker stroker;
        stroker.setWidth(3.2);
        stroker.setCapStyle(Qt::RoundCap);
        stroker.setJoinStyle(Qt::RoundJoin);
        // The tick's stroke is turned into an outline and taken out of the circle, so the
        // background shows through and no second colour has to match it.
        painter.fillPath(circle.subtracted(stroker.createStroke(tick)), color);
    }
};

// A thin progress bar in primary: a value from 0 to 1, or a sliding segment while the
// amount is not known yet.
class ProgressLine : public QWidget {
public:
    // The ticker's condition holds only while the bar is visible and has no value. setValue() and
    // showEvent() start the ticker, as either can bring that state about.
    ProgressLine()
        : ticker_(
            30, [this] { return isVisible() && !value_; }, [this] { update(); })
    {
        setFixedHeight(6);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    void setValue(std::optional<double> value)
    {
        value_ = value;
        if (!value_)
            ticker_.start();
        update();
    }
    std::optional<double> value() const { return value_; }

protected:
    void showEvent(QShowEvent*) override
    {
        if (!value_)
            ticker_.start();
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const bool dark = mono::isDark(this);
        const QRectF track = QRectF(rect()).adjusted(0, 1, 0, -1);
        painter.fillPath(mono::capsule(track), mono::primary(dark, 0.12));
        QRectF fill = track;
        if (value_) {
            // Values outside the range are drawn as an empty or a full bar, while value() still
            // returns what was set.
            fill.setWidth(track.width() * std::clamp(*value_, 0.0, 1.0));
        } else {
            // A segment a third of the track wide sweeping across every 1.2 s.
            const double phase = std::fmod(platform::mainQueue().now(), 1.2) / 1.2;
            const double w = track.width() / 3;
            // The segment enters from one width left of the track and leaves past its right end.
            // On a track 300 wide, w is 100 and the left edge runs from -100 at phase 0 over 100
            // at phase 0.5 towards 300. The clip hides what lies outside the track.
            fill = QRectF(track.left() - w + phase * (track.width() + w), track.top(), w, track.height());
            painter.setClipPath(mono::capsule(track));
        }
        // A value of 0 leaves only the track visible.
        if (fill.width() > 0)
            painter.fillPath(mono::capsule(fill), mono::primary(dark));
    }

private:
    std::optional<double> value_;
    motion::FrameTicker ticker_;
};

SetupView::SetupView(std::function<void()> onClose, Job job, std::function<void(const QUrl&)> openURL, QWidget* parent)
    : QWidget(parent), onClose_(std::move(onClose)), job_(std::move(job)), openURL_(std::move(openURL))
{
    setFixedWidth(viewWidth);
    setFocusPolicy(Qt::StrongFocus);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // Holds the view at its layout's size hint, so its height follows the screen that rebuild()
    // puts in.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    page_ = new QWidget;
    page_->setFixedWidth(viewWidth);
    outer->addWidget(page_);
    layout_ = new QVBoxLayout(page_);
    layout_->setContentsMargins(24, 24, 24, 24);
    layout_->setSpacing(14);
    if (job_.observe) {
        // The callback uses `this`, so the guard is tested first in case a change is reported
        // after the view is gone.
        const QPointer<SetupView> alive(this);
        job_.observe(this, [this, alive] {
            if (alive)
                rebuild();
        });
    }
    // Builds a page at once, so that the accessors have a screen to report before the view is
    // first shown.
    rebuild();
}

SetupView::~SetupView()
{
    // The timer's callback refers to this view, so the timer is stopped before the view goes.
    if (tick_)
        tick_->invalidate();
}

std::optional<double> SetupView::progressFor(qint64 bytes)
{
    if (bytes < 1)
        return std::nullopt;
    // 1,500,000,000 bytes give 0.5, and 3,000,000,000 or more give 0.99. The byte count alone
    // never fills the bar; completion is shown by the Done screen once the job reports success.
    return std::min(double(bytes) / fullDownloadBytes, 0.99);
}

// None has two meanings here: the screen has no bar, or the bar has no value yet.
std::optional<double> SetupView::progress() const { return bar_ ? bar_->value() : std::nullopt; }

QStringList SetupView::texts() const
{
    QStringList texts;
    // Collects only texts placed directly on the page. Button labels are left out, and so is the
    // legal line, a plain QLabel that matches neither cast.
    for (QWidget* child : page_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (auto* text = qobject_cast<MonoText*>(child))
            texts << text->text();
        else if (auto* linked = qobject_cast<LinkedText*>(child))
            texts << linked->plainText();
    }
    return texts;
}

void SetupView::activateLegalLink(const QString& link)
{
    const QUrl url(link);
    LegalDocuments::open(url.host() == QStringLiteral("privacy") ? LegalDocuments::Document::privacy
                                                                 : LegalDocuments::Document::license,
                         openURL_);
}

void SetupView::rebuild()
{
    // The callbacks in Job are optional; an empty one reads as false or as no status.
    const bool succeeded = job_.didSucceed && job_.didSucceed();
    const bool resetting = job_.isResetting && job_.isResetting();
    const QString status = job_.statusText ? job_.statusText() : QString();
    // Success wins over a running job, and Welcome is what remains when neither holds, which
    // includes a job that stopped without succeeding.
    screen_ = succeeded ? Screen::done : resetting ? Screen::downloading : Screen::welcome;

    // takeAt() hands over the layout item, which is deleted here, but the widget waits for the
    // event loop: a click on one of these buttons can start the job and lead back into rebuild()
    // while that button is still handling its signal.
    while (QLayoutItem* item = layout_->takeAt(0)) {
        if (QWidget* w = item->widget())
            w->deleteLater();
        delete item;
    }
    // Each screen creates only some of these, so all are cleared first. A pointer left over would
    // lead to a widget that is about to be deleted.
    bar_ = nullptr;
    defaultButton_ = nullptr;
    secondaryButton_ = nullptr;
    legalLine_ = nullptr;

    icon_ = new SetupIcon;
    icon_->done = succeeded;
    layout_->addWidget(icon_);
    auto title = [](const char* text) {
        return new MonoText(QString::fromUtf8(text), mono::systemFont(titleSize, QFont::DemiBold), MonoText::Tone::primary);
    };
    // Status lines may name a page to visit (where to get uv): its address is a link.
    auto caption = [this](const QString& text) {
        return new LinkedText(text, mono::systemFont(mono::captionSize), openURL_);
    };
    // Besides building the button, this records it in defaultButton_, which receives the focus
    // below and is pressed by Return. A screen should therefore call it at most once.
    auto mainButton = [this](const QString& label, std::function<void()> action) {
        auto* button = new MonoButton(label);
        button->setLargeControlSize(true);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        connect(button, &QAbstractButton::clicked, this, std::move(action));
        defaultButton_ = button;
        return button;
    };
    auto plainButton = [this](const QString& label, std::function<void()> action) {
        auto* button = new HoverPillButton(label);
        button->setFont(mono::systemFont(mono::bodySize));
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        button->setMinimumHeight(32);
        connect(button, &QAbstractButton::clicked, this, std::move(action));
        secondaryButton_ = button;
        return button;
    };
    auto close = [this] {
        if (onClose_)
            onClose_();
    };

    switch (screen_) {
    case Screen::welcome: {
        layout_->addWidget(title("Welcome to vantu dictate"));
        layout_->addWidget(new MonoText(
            QStringLiteral("To turn your voice into text privately on this computer, vantu dictate needs to download its "
                           "speech models once (about 2.9 GB). After that, your speech is turned into text right here on "
                           "your computer."),
            mono::systemFont(mono::bodySize), MonoText::Tone::primary));
        // On this screen the job is neither running nor done, so a status text is what it left
        // behind; it is shown, and the button below then offers Try Again instead of Download.
        if (!status.isEmpty())
            layout_->addWidget(caption(status));
        addColumnWide(layout_,
                      mainButton(status.isEmpty() ? QStringLiteral("Download") : QStringLiteral("Try Again"),
                                 [this] {
                                     // Recorded before the job starts, because starting may
                                     // replace this page at once.
                                     LegalDocuments::recordAcceptance();
                                     if (job_.start)
                                         job_.start();
                                 }),
                      MonoButton::focusMargin);
        addColumnWide(layout_,
                      plainButton(QStringLiteral("Later"),
                                  [close] {
                                      // Putting off the download also counts as continuing, so the
                                      // acceptance is stored here as well.
                                      LegalDocuments::recordAcceptance();
                                      close();
                                  }),
                      HoverPillButton::focusMargin);
        legalLine_ = new QLabel(QStringLiteral("By continuing you agree to the <a href=\"vantu-legal://license\">License "
                                               "Agreement</a> and <a href=\"vantu-legal://privacy\">Privacy Policy</a>."));
        legalLine_->setTextFormat(Qt::RichText);
        legalLine_->setWordWrap(true);
        legalLine_->setFont(mono::systemFont(mono::captionSize));
        // The links use a scheme of the application's own, so they go to activateLegalLink()
        // through linkActivated and are not handed to the desktop.
        legalLine_->setOpenExternalLinks(false);
        legalLine_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        // The label is new and gets its colours here; changeEvent() only renews them after a later
        // change of appearance.
        colourLegalLine();
        connect(legalLine_, &QLabel::linkActivated, this, [this](const QString& link) { activateLegalLink(link); });
        layout_->addWidget(legalLine_);
        break;
    }
    case Screen::downloading:
        layout_->addWidget(title("Downloading speech models"));
        layout_->addWidget(new MonoText(
            QStringLiteral("This happens once and takes a few minutes. You can close this window — it keeps going in the "
                           "background, and dictation already works in the meantime."),
            mono::systemFont(mono::bodySize), MonoText::Tone::secondary));
        bar_ = new ProgressLine;
        // Starts from the last sample, so a rebuild caused by a new status line does not throw the
        // bar back to the sliding segment until the next tick.
        bar_->setValue(progressFor(downloadedBytes_));
        layout_->addWidget(bar_);
        layout_->addWidget(caption(status));
        // Only calls onClose_; the job is not touched and goes on.
        addColumnWide(layout_, plainButton(QStringLiteral("Hide"), close), HoverPillButton::focusMargin);
        break;
    case Screen::done:
        layout_->addWidget(title("You're all set"));
        layout_->addWidget(new MonoText(QStringLiteral("Double-tap ") + storedKeyLabel()
                                            + QStringLiteral(" anywhere to start dictating, and double-tap again to stop. "
                                                             "Your words are typed where your cursor is."),
                                        mono::systemFont(mono::bodySize), MonoText::Tone::primary));
        addColumnWide(layout_, mainButton(QStringLiteral("Start Dictating"), close), MonoButton::focusMargin);
        break;
    }
    if (defaultButton_)
        defaultButton_->setFocus();
    // Comes last in every rebuild, since a change in the job's state may require the timer to
    // start or stop.
    updateTick();
}

void SetupView::keyPressEvent(QKeyEvent* event)
{
    // Return presses the screen's default button; the Downloading screen has none.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && defaultButton_) {
        defaultButton_->click();
        return;
    }
    QWidget::keyPressEvent(event);
}

// The line holds colours of its own, which a switch of appearance does not repaint.
void SetupView::colourLegalLine()
{
    if (!legalLine_)
        return;
    QPalette palette = legalLine_->palette();
    const bool dark = mono::isDark(this);
    palette.setColor(QPalette::WindowText, mono::secondary(dark));
    // Links in primary: no accent colour.
    palette.setColor(QPalette::Link, mono::primary(dark));
    palette.setColor(QPalette::LinkVisited, mono::primary(dark));
    legalLine_->setPalette(palette);
    // Links take their colour when the text is read: it is read again in the new colours.
    const QString text = legalLine_->text();
    // QLabel ignores a text equal to its current one, so it is emptied first; without this the
    // links would keep their old colours.
    legalLine_->clear();
    legalLine_->setText(text);
}

void SetupView::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange)
        colourLegalLine();
}

void SetupView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Picks up what may have changed while the view was hidden, such as the trigger key named on
    // the Done screen, and starts the timer if a download is running.
    rebuild();
}

void SetupView::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    // isVisible() is already false when the view has been hidden, so this call drops the timer.
    updateTick();
}

// The download's progress is sampled once a second while one runs and the window shows;
// otherwise nothing ticks, so an open setup window costs nothing at rest.
void SetupView::updateTick()
{
    const bool wanted = isVisible() && job_.isResetting && job_.isResetting();
    if (!wanted) {
        if (tick_) {
            tick_->invalidate();
            tick_.reset();
        }
        return;
    }
    // A running timer is kept. Restarting it on each rebuild would push the next sample back
    // whenever the status line changes.
    if (tick_)
        return;
    const QPointer<SetupView> alive(this);
    tick_ = platform::mainQueue().every(1.0, [this, alive] {
        if (alive)
            sample();
    });
}

void SetupView::sample()
{
    // Skips the tick while an earlier measurement is still out, so a folder walk that takes longer
    // than a second does not pile up others behind it. Without a downloadedBytes callback the bar
    // stays indeterminate.
    if (!(job_.isResetting && job_.isResetting()) || !job_.downloadedBytes || sampling_)
        return;
    // The folder walk stays off the main thread; the sample lands on the next turn.
    sampling_ = true;
    const QPointer<SetupView> alive(this);
    // The background task works on its own copy of the callback, as the view and its job_ may be
    // destroyed while it runs.
    auto measure = job_.downloadedBytes;
    platform::runInBackground([this, alive, measure] {
        const qint64 bytes = measure();
        // The guard is tested and the fields are written back on the main thread, where the view
        // is also used, so sampling_, downloadedBytes_ and bar_ need no lock.
        platform::mainQueue().post([this, alive, bytes] {
            if (!alive)
                return;
            sampling_ = false;
            downloadedBytes_ = bytes;
            // The screen may have changed during the walk and have no bar. The count is kept in
            // any case, for the next rebuild that creates one.
            if (bar_)
                bar_->setValue(progressFor(bytes));
        });
    });
}
