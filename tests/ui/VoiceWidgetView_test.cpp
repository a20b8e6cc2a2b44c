// The floating widget's views rendered offscreen: each state of the root view with its sizes,
// key colours and texts, and the cards' behaviour (level to size, countdown, copy sequence,
// reveal, pulse, trigger key label, backdrop) on the virtual clock.
#include "doubles/FakeDesktopWindowSystem.h"
#include "doubles/InMemoryUserDefaults.h"
#include "doubles/VirtualMainQueue.h"
#include "settings/AppSettings.h"
#include "support/ViewRendering.h"
#include "ui/widget/ListeningCircle.h"
#include "ui/widget/PermissionCard.h"
#include "ui/widget/ProcessingCircle.h"
#include "ui/widget/ResultCard.h"
#include "ui/widget/VoiceWidgetView.h"
#include "ui/widget/WidgetButtons.h"
#include "ui/widget/WidgetPalette.h"

#include <QLabel>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <cmath>

using viewtest::blend;
using viewtest::near;

namespace {

// What is under the widget on the desktop in these renders.
const QColor desktop(70, 90, 120);

// Paints the children without the window's own background, so untouched pixels keep the desktop
// colour and translucent ones mix with it. That colour has three unequal channels, which lets the
// tests tell it from the cards' greys.
QImage renderWidget(VoiceWidgetView& view)
{
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(desktop);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// Members are built in this order and destroyed in reverse, so the queue, the stored settings and
// the window system exist before the view and outlive it.
struct WidgetFixture : ::testing::Test {
    VirtualMainQueue queue;
    InMemoryUserDefaults defaults;
    FakeDesktopWindowSystem windows;
    int copies = 0, dismissals = 0, settingsOpened = 0;
    // The callbacks go by position: copy, dismiss, open settings. Each one just counts, so a test
    // can see that a click got through and ran once.
    VoiceWidgetView view{{[this] { ++copies; }, [this] { ++dismissals; }, [this] { ++settingsOpened; }}};

    // Moves the virtual clock, so no real time passes. The default outlasts the changes of card
    // tested here, but not the processing pulse, which goes on for as long as its card is shown.
    void settle(double seconds = 1.5) { queue.advance(seconds); }
};

// ---- listening ----

struct LevelCase {
    double level;
    bool voiceVisible; // the grey gradient over the black disc
    // Size relative to the 48 px base disc, which grows by 20 px at full level: level 0.5 gives 1
    // + 0.5 × 20 / 48 = 1.208.
    double discScale;
};

// Joins the fixture to the parameter, so each level runs on a newly built view and clock.
class ListeningLevels : public WidgetFixture, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(ListeningLevels, DiscBreathesWithTheVoice)
{
    const LevelCase c = GetParam();
    view.setState(WidgetState::listening());
    view.setLevel(c.level);
    settle();
    auto* card = qobject_cast<ListeningCircle*>(view.currentCard());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(view.size(), QSize(420, 380));
    // Centred across the 420 px width: 162 + 96 / 2 = 210.
    EXPECT_EQ(card->circleArea(), QRectF(162, 20, 96, 96));

    const QImage image = renderWidget(view);
    const QPointF centre = card->circleArea().center();
    // Inside the base disc, away from the microphone symbol, towards the bottom-trailing side.
    const QColor inside = image.pixelColor((centre + QPointF(13, 13)).toPoint());
    if (c.voiceVisible) {
        // Equal red and blue tell the grey gradient from the desktop, and a red above 30 tells it
        // from the bare black disc.
        EXPECT_GT(inside.red(), 30) << inside;
        EXPECT_EQ(inside.red(), inside.blue()) << "monochrome" << inside;
    } else {
        EXPECT_TRUE(near(inside, Qt::black, 2)) << inside;
    }
    // Just inside the scaled disc's edge (left of centre, clear of the symbol): disc, not glow.
    const double edge = 24 * c.discScale - 3;
    const QColor rim = image.pixelColor((centre - QPointF(edge, 0)).toPoint());
    EXPECT_LT(rim.red(), 130) << rim;
    EXPECT_EQ(rim.red(), rim.green()) << rim; // on the grey disc, not the bluish desktop
    // Beyond the scaled disc: glow and shadow over the desktop, never the disc's grey.
    const QColor beyond = image.pixelColor((centre - QPointF(24 * c.discScale + 6, 0)).toPoint());
    // A neutral tint over the desktop's red 70 and blue 120 leaves the two unequal, while an
    // opaque grey would make them equal.
    EXPECT_NE(beyond.red(), beyond.blue()) << beyond;

    // The whole list is compared, so a second text painted by mistake fails as well.
    EXPECT_EQ(viewtest::paintedTexts(view), QStringList{QStringLiteral("5:00")});
    // The tag: 14 px text with 12 / 6 padding, 4 below the circle area, on the timer grey.
    const QRectF tag = card->tagFrame();
    EXPECT_EQ(tag.top(), 20 + 96 + 4);
    // Samples 6 px in from the left edge, halfway into the 12 px padding, where no digit can cover
    // the tag's colour.
    EXPECT_TRUE(
        near(image.pixelColor(QPoint(int(tag.left() + 6), int(tag.center().y()))), WidgetPalette::widgetTimerTag(), 3))
        << image.pixelColor(QPoint(int(tag.left() + 6), int(tag.center().y())));
}

// One operand of each division must be a double: 20 / 48 in integers is 0, which would turn the
// full-level scale into 1.
INSTANTIATE_TEST_SUITE_P(Levels, ListeningLevels,
                         ::testing::Values(LevelCase{0.0, false, 1.0}, LevelCase{0.5, true, 1 + 0.5 * 20 / 48.0},
                                           LevelCase{1.0, true, 1 + 20 / 48.0}));

// look() needs neither a card nor a clock, so this checks the values a level leads to, apart from
// the animation towards them.
TEST(ListeningLook, GatedLevelActivityGlowShadowAndScale)
{
    struct Case {
        double level, gated, activity, glowOpacity, glowScale, shadowRadius, discScale;
    };
    // Activity is the gated level over 0.35, capped at 1, and the glow and shadow run linearly
    // with it. Level 0.175 gives activity 0.5, so opacity 0.10 + 0.5 × 0.18 = 0.19, glow scale
    // 0.70 + 0.5 × 0.25 = 0.825 and shadow 10 + 0.5 × 6 = 13. The disc scale follows the gated
    // level itself. Level 0.03 is still gated to 0.
    const Case cases[] = {
        {0.03, 0, 0, 0.10, 0.70, 10, 1.0},
        {0.0, 0, 0, 0.10, 0.70, 10, 1.0},
        {0.35, 0.35, 1, 0.28, 0.95, 16, 1 + 0.35 * 20 / 48},
        {1.0, 1.0, 1, 0.28, 0.95, 16, 1 + 20.0 / 48},
        {0.175, 0.175, 0.5, 0.19, 0.825, 13, 1 + 0.175 * 20 / 48},
        {1.3, 1.3, 1, 0.28, 0.95, 16, 1 + 1.3 * 20 / 48}, // activity capped, scale not
    };
    for (const Case& c : cases) {
        const auto l = ListeningCircle::look(c.level, VoiceWidgetView::listeningConstants());
        EXPECT_DOUBLE_EQ(l.gatedLevel, c.gated) << c.level;
        EXPECT_NEAR(l.activity, c.activity, 1e-12) << c.level;
        EXPECT_NEAR(l.glowOpacity, c.glowOpacity, 1e-12) << c.level;
        EXPECT_NEAR(l.glowScale, c.glowScale, 1e-12) << c.level;
        EXPECT_NEAR(l.shadowRadius, c.shadowRadius, 1e-12) << c.level;
        EXPECT_NEAR(l.discScale, c.discScale, 1e-12) << c.level;
    }
    // The same formula against rounded literals, so that a mistake shared by the table's
    // expressions would still show.
    EXPECT_NEAR(ListeningCircle::look(0.35, VoiceWidgetView::listeningConstants()).discScale, 1.146, 0.001);
    EXPECT_NEAR(ListeningCircle::look(1.0, VoiceWidgetView::listeningConstants()).discScale, 1.417, 0.001);
}

TEST(ListeningCountdown, FiveMinutesDownToZeroWarningFromThirtySeconds)
{
    struct Case {
        int elapsed;
        const char* text;
        bool warns;
    };
    // The text is 300 less the elapsed seconds, held at zero: 59 leaves 241, shown as 4:01. The
    // warning starts when exactly 30 seconds are left, so 269 and 270 stand on either side of it,
    // and it stays on after the time has run out.
    const Case cases[] = {{0, "5:00", false},  {59, "4:01", false}, {269, "0:31", false}, {270, "0:30", true},
                          {299, "0:01", true}, {300, "0:00", true}, {301, "0:00", true},  {900, "0:00", true}};
    for (const Case& c : cases) {
        EXPECT_EQ(ListeningCircle::countdownText(c.elapsed), QString::fromLatin1(c.text)) << c.elapsed;
        EXPECT_EQ(ListeningCircle::countdownWarns(c.elapsed), c.warns) << c.elapsed;
        const QColor expected = c.warns ? WidgetPalette::widgetWarning() : QColor::fromRgbF(1, 1, 1, 0.92);
        EXPECT_EQ(ListeningCircle::countdownColor(c.elapsed), expected) << c.elapsed;
    }
}

// Follows the value from the view's setter to the painted tag, which the table of static functions
// above does not cover.
TEST_F(WidgetFixture, CountdownTagFollowsTheElapsedSeconds)
{
    view.setState(WidgetState::listening());
    view.setElapsedSeconds(270);
    settle();
    EXPECT_EQ(viewtest::paintedTexts(view), QStringList{QStringLiteral("0:30")});
}

TEST_F(WidgetFixture, LevelChangesBelowTheNoiseFloorAnimateNothing)
{
    view.setState(WidgetState::listening());
    // Lets the card's entrance finish, so that an animation seen below comes from a level change.
    settle();
    auto* card = qobject_cast<ListeningCircle*>(view.currentCard());
    // Both levels are gated to 0, which is what the card draws already, so there is no new value
    // to move to. 0.2 passes the gate.
    view.setLevel(0.02);
    view.setLevel(0.03);
    EXPECT_FALSE(card->isAnimating());
    view.setLevel(0.2);
    EXPECT_TRUE(card->isAnimating());
    queue.advance(0.05);
    // After 50 ms the drawn level lies strictly between the old and new values, which shows that
    // it glides and does not jump.
    EXPECT_GT(card->drawnGatedLevel(), 0);
    EXPECT_LT(card->drawnGatedLevel(), 0.2);
    settle();
    EXPECT_DOUBLE_EQ(card->drawnGatedLevel(), 0.2);
}

// ---- processing ----

TEST_F(WidgetFixture, ProcessingDiscPulsesBetweenBaseAndPeakEveryHalfCycle)
{
    view.setState(WidgetState::processing());
    auto* card = qobject_cast<ProcessingCircle*>(view.currentCard());
    ASSERT_NE(card, nullptr);
    // Read before the clock moves: the pulse starts from its base values.
    EXPECT_DOUBLE_EQ(card->discSize(), 48);
    EXPECT_DOUBLE_EQ(card->glowScale(), 0.95);
    // One half cycle takes 1.1 s: the disc goes from 48 to 54 and the glow from 0.95 to 1.05, and
    // the next 1.1 s bring them back.
    queue.advance(1.1);
    EXPECT_NEAR(card->discSize(), 54, 1e-6);
    EXPECT_NEAR(card->glowScale(), 1.05, 1e-6);
    queue.advance(1.1);
    EXPECT_NEAR(card->discSize(), 48, 1e-6);
    EXPECT_TRUE(view.isAnimating()); // for as long as it is shown

    const QImage image = renderWidget(view);
    EXPECT_EQ(viewtest::paintedTexts(view), QStringList{QStringLiteral("Processing")});
    // The disc's gradient runs from grey 0.34 (top leading) to 0.20 (bottom trailing).
    const QPointF c = card->circleArea().center();
    // 14 px along both axes is 19.8 px from the centre, still inside the disc's radius of 24.
    const QColor topLeading = image.pixelColor((c + QPointF(-14, -14)).toPoint());
    const QColor bottomTrailing = image.pixelColor((c + QPointF(14, 14)).toPoint());
    EXPECT_GT(topLeading.red(), bottomTrailing.red());
    // From corner to corner of the 48 px disc the first sample lies 10 / 48 of the way along, so
    // 0.34 − 0.14 × 0.208 = 0.31; the second, at 38 / 48, gives 0.23.
    EXPECT_NEAR(topLeading.red(), 0.31 * 255, 12) << topLeading;
    EXPECT_NEAR(bottomTrailing.red(), 0.23 * 255, 12) << bottomTrailing;
}

TEST_F(WidgetFixture, ProcessingTagGrowsOutOfTheCountdownTag)
{
    view.setState(WidgetState::listening());
    settle();
    // Copied before the state changes, because currentCard() then returns the processing card and
    // the listening card is on its way out.
    const QRectF countdown = *view.currentCard()->morphFrame();
    view.setState(WidgetState::processing());
    auto* card = qobject_cast<ProcessingCircle*>(view.currentCard());
    // The old card is still counted right after the change, as the two overlap while one gives way
    // to the other.
    EXPECT_EQ(view.leavingCardCount(), 1);
    EXPECT_LT(countdown.width(), card->tagFrame().width());
    settle();
    view.grab(); // a frame removes what has left
    // The count is read a short step after that frame, so that anything the frame left on the
    // queue has had its turn.
    queue.advance(0.04);
    EXPECT_EQ(view.leavingCardCount(), 0);
}

// ---- result ----

struct ResultCase {
    // Becomes the end of the test's name through the generator below, so it must be unique and
    // made of letters, digits or underscores.
    const char* name;
    QString text;
    bool autoCopied;
    QString copyTitle;
};

class ResultCards : public WidgetFixture, public ::testing::WithParamInterface<ResultCase> {};

TEST_P(ResultCards, CardWithTextCloseAndCopy)
{
    const ResultCase c = GetParam();
    // Set before the card is shown: with glass on, the desktop would mix into the card and its
    // grey could not be compared with a fixed colour.
    defaults.setObject(AppSettings::Keys::glassBackgroundEnabled, false);
    view.setState(WidgetState::result(c.text, c.autoCopied));
    settle();
    auto* card = qobject_cast<ResultCard*>(view.currentCard());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->cardFrame().width(), 288);
    // Centred in the view: (420 − 288) / 2 = 66.
    EXPECT_EQ(card->cardFrame().left(), 66);
    EXPECT_EQ(card->cardFrame().top(), 20);
    EXPECT_EQ(card->copyTitle(), c.copyTitle);
    EXPECT_EQ(card->textLabel()->text(), c.text);
    EXPECT_EQ(card->closeButton()->toolTip(), QStringLiteral("Close"));
    EXPECT_EQ(card->copyButton()->toolTip(), QStringLiteral("Copy to clipboard (Ctrl+C)"));
    EXPECT_EQ(card->copyButton()->symbol(), c.autoCopied ? Symbol::checkmark : Symbol::docOnDoc);
    // The text area stops growing at 130 px however long the text is; the 200-word case is the one
    // that puts this to the test.
    EXPECT_LE(card->textArea()->height(), 130);

    const QImage image = renderWidget(view);
    // Opaque dark card (glass off): grey 0.14 just inside the edge, below the corner.
    const QRectF frame = card->cardFrame();
    EXPECT_TRUE(near(image.pixelColor(int(frame.left() + 4), int(frame.center().y())), QColor(36, 36, 36), 3))
        << image.pixelColor(int(frame.left() + 4), int(frame.center().y()));
    // Its outline: primary 0.12 on the edge.
    EXPECT_TRUE(
        near(image.pixelColor(int(frame.left()), int(frame.center().y())), blend(QColor(36, 36, 36), Qt::white, 0.12), 6))
        << image.pixelColor(int(frame.left()), int(frame.center().y()));
    // The shadow darkens the desktop below the card.
    const QColor below = image.pixelColor(int(frame.center().x()), int(frame.bottom() + 8));
    EXPECT_LT(below.blue(), desktop.blue()) << below;
    const QStringList texts = viewtest::paintedTexts(view);
    EXPECT_TRUE(texts.contains(c.copyTitle)) << texts.join('|').toStdString();
    // Joining the pieces and collapsing white space makes line breaks irrelevant. The first 20
    // characters are enough, since the end of a long text may lie outside the area shown.
    EXPECT_EQ(texts.join(' ').simplified().contains(c.text.simplified().left(20)), true) << texts.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Results, ResultCards,
                         ::testing::Values(ResultCase{"transcript", "Meet me at the station at six.", false, "Copy"},
                                           ResultCase{"autoCopied", "Meet me at the station at six.", true, "Copied"},
                                           ResultCase{"message",
                                                      "⚠️ No speech detected. Try again, a little closer to the mic.",
                                                      false, "Copy"},
                                           ResultCase{"long", QString("word ").repeated(200).trimmed(), false, "Copy"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WidgetFixture, ResultContentAppearsAfterTheBackdrop)
{
    view.setState(WidgetState::result(QStringLiteral("hello"), false));
    auto* card = qobject_cast<ResultCard*>(view.currentCard());
    // The content's start falls between 0.15 s and 0.17 s after the state change. Until then the
    // backdrop is alone, and 0.22 s later the content has faded in fully.
    queue.advance(0.15);
    EXPECT_FALSE(card->isContentVisible());
    EXPECT_EQ(card->contentOpacity(), 0);
    queue.advance(0.02);
    EXPECT_TRUE(card->isContentVisible());
    queue.advance(0.22);
    EXPECT_EQ(card->contentOpacity(), 1);
}

TEST_F(WidgetFixture, CopyAfterAutoCopyStillCopiesAndPulses)
{
    view.setState(WidgetState::result(QStringLiteral("hello"), true));
    settle();
    auto* card = qobject_cast<ResultCard*>(view.currentCard());
    EXPECT_EQ(card->copyTitle(), QStringLiteral("Copied"));
    viewtest::click(*card->copyButton());
    // One call, for the click: showing a result as already copied does not run the copy callback
    // by itself.
    EXPECT_EQ(copies, 1);
    EXPECT_TRUE(card->hasCopied());
    queue.advance(0.1);
    // The pulse swells the button and dies away, so it is caught 0.1 s after the click and checked
    // again once it is back at its normal size.
    EXPECT_GT(card->copyButtonScale(), 1.02);
    settle();
    EXPECT_NEAR(card->copyButtonScale(), 1.0, 1e-3);
    EXPECT_EQ(card->copyTitle(), QStringLiteral("Copied"));
}

TEST_F(WidgetFixture, CopyTurnsTheButtonIntoCopiedForTheRestOfTheCard)
{
    view.setState(WidgetState::result(QStringLiteral("hello"), false));
    settle();
    auto* card = qobject_cast<ResultCard*>(view.currentCard());
    EXPECT_EQ(card->copyTitle(), QStringLiteral("Copy"));
    card->copy();
    EXPECT_EQ(copies, 1);
    // Read without moving the clock: title and symbol change within copy() itself.
    EXPECT_EQ(card->copyTitle(), QStringLiteral("Copied"));
    EXPECT_EQ(card->copyButton()->symbol(), Symbol::checkmark);
    viewtest::click(*card->closeButton());
    EXPECT_EQ(dismissals, 1);
}

TEST_F(WidgetFixture, ResultCardGrowsOutOfTheProcessingTag)
{
    view.setState(WidgetState::processing());
    settle();
    const QRectF tag = *view.currentCard()->morphFrame();
    view.setState(WidgetState::result(QStringLiteral("hello"), false));
    auto* card = qobject_cast<ResultCard*>(view.currentCard());
    // Before any time passes the new card's backdrop lies exactly on the old card's tag, so the
    // eye sees one shape growing.
    EXPECT_EQ(card->backdropFrame(), tag);
    queue.advance(0.1);
    EXPECT_GT(card->backdropFrame().width(), tag.width());
    // The 10 px on top of the final 288 leave room for the growth to overshoot a little before it
    // comes to rest.
    EXPECT_LT(card->backdropFrame().width(), 288 + 10);
    settle();
    EXPECT_EQ(card->backdropFrame(), card->cardFrame());
}

TEST_F(WidgetFixture, OnlyCardsWithButtonsTakeClicksAndOnlyOnTheCard)
{
    view.setState(WidgetState::listening());
    settle();
    // The listening card paints but claims no clicks, so the two regions must be kept apart.
    EXPECT_TRUE(view.interactiveRegion().isEmpty());
    EXPECT_FALSE(view.paintedRegion().isEmpty());
    view.setState(WidgetState::result(QStringLiteral("hello"), false));
    settle();
    const QRegion region = view.interactiveRegion();
    // The card spans x from 66 to 354 and starts at y 20, so the first point is on it, the second
    // is in the corner outside, and the third is below a card this short.
    EXPECT_TRUE(region.contains(QPoint(210, 40)));
    EXPECT_FALSE(region.contains(QPoint(10, 10)));
    EXPECT_FALSE(region.contains(QPoint(210, 370)));
    view.setState(WidgetState::permissionNeeded());
    settle();
    EXPECT_TRUE(view.interactiveRegion().contains(QPoint(210, 40)));
}

// ---- backdrop ----

TEST_F(WidgetFixture, CardBackdropIsGlassOnlyWhereTheDesktopComposites)
{
    struct Case {
        QVariant glass;
        bool compositing;
        bool translucent;
    };
    // An invalid variant stands for nothing stored, where glass is the default. The other rows
    // each take away one condition: compositing in the second, the user's setting in the third.
    const Case cases[] = {{QVariant(), true, true}, {true, false, false}, {false, true, false}};
    for (const Case& c : cases) {
        windows.compositing = c.compositing;
        if (c.glass.isValid())
            defaults.setObject(AppSettings::Keys::glassBackgroundEnabled, c.glass);
        else
            defaults.removeObject(AppSettings::Keys::glassBackgroundEnabled);
        queue.advance(2); // the window system's answer is refreshed
        // A new view for each case, made after the setting and the window system have changed, so
        // no card from an earlier case is measured.
        VoiceWidgetView fresh({});
        fresh.setState(WidgetState::permissionNeeded());
        queue.advance(1.5);
        auto* card = qobject_cast<PermissionCard*>(fresh.currentCard());
        const QImage image = renderWidget(fresh);
        const QColor inside = image.pixelColor(int(card->cardFrame().left() + 5), int(card->cardFrame().center().y()));
        // The opaque card has equal channels, so more blue than red can come from the desktop
        // alone.
        if (c.translucent)
            EXPECT_GT(inside.blue(), inside.red()) << "the desktop shows through " << inside;
        else
            EXPECT_TRUE(near(inside, QColor(36, 36, 36), 3)) << inside;
    }
}

// How opaque the card's backdrop is where nothing is drawn on it: rendered over black and
// over white, what the ground adds is what the card lets through.
double cardOpacity(VoiceWidgetView& view, QPoint at)
{
    // Draws the view as it stands; the clock does not move between the two calls, so both show the
    // same frame.
    auto over = [&](QColor ground) {
        QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(ground);
        view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.pixelColor(at);
    };
    const QColor onBlack = over(Qt::black), onWhite = over(Qt::white);
    // A backdrop of opacity a shows a × its colour + (1 − a) × the ground, so white less black
    // leaves 1 − a whatever the card's colour. Red 36 on black and 61 on white differ by 25 / 255
    // = 0.098, an opacity of 0.902.
    return 1.0 - (onWhite.redF() - onBlack.redF());
}

TEST_F(WidgetFixture, GlassIsNearlyOpaqueWithoutABlurBehindAndThinWithOne)
{
    for (const bool blur : {false, true}) {
        windows.blur = blur;
        queue.advance(2);
        VoiceWidgetView fresh({});
        fresh.setState(WidgetState::permissionNeeded());
        queue.advance(1.5);
        auto* card = qobject_cast<PermissionCard*>(fresh.currentCard());
        // Near the card's left edge at mid-height, clear of its texts, which would otherwise be
        // measured in place of the backdrop.
        const QPoint inside(int(card->cardFrame().left() + 5), int(card->cardFrame().center().y()));
        const double opacity = cardOpacity(fresh, inside);
        if (blur)
            EXPECT_LT(opacity, 0.8) << "the compositor's blur keeps text behind from competing";
        else
            EXPECT_GE(opacity, 0.9) << "text behind an unblurred card must not compete with its own";
    }
}

// ---- a desktop without compositing ----

// What the widget draws over nothing: a window that cannot be translucent shows every pixel
// that is not fully opaque darkened towards black.
int translucentPixelsInsideTheShape(VoiceWidgetView& view)
{
    // Starting from full transparency, the alpha left in each pixel is what the widget itself put
    // there.
    QImage image(view.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    view.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // The shape's edge is drawn anti-aliased.
    const QRegion shape = view.paintedRegion();
    // Intersecting the shape with copies of itself moved by 2 px in every direction trims its edge
    // by 2 px, so a 10 × 10 square keeps its inner 6 × 6. An empty shape stays empty and counts 0.
    QRegion inside = shape;
    for (int dx = -2; dx <= 2; dx += 2)
        for (int dy = -2; dy <= 2; dy += 2)
            inside &= shape.translated(dx, dy);
    int count = 0;
    for (const QRect& r : inside)
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                count += qAlpha(image.pixel(x, y)) < 255 ? 1 : 0;
    return count;
}

TEST_F(WidgetFixture, WithoutCompositingNoFrameOfAChangeOfCardIsTranslucentInsideTheShape)
{
    windows.compositing = false;
    // The order covers a card replacing another, a card leaving to nothing and a card coming in
    // from nothing.
    const WidgetState states[] = {WidgetState::listening(),
                                  WidgetState::processing(),
                                  WidgetState::result(QStringLiteral("hello there"), false),
                                  WidgetState::idle(),
                                  WidgetState::permissionNeeded(),
                                  WidgetState::listening(),
                                  WidgetState::idle()};
    for (int step = 0; step < int(std::size(states)); ++step) {
        view.setState(states[step]);
        if (view.currentCard()) {
            // Checked before the clock moves, since even a single half-faded frame would show up
            // dark on such a desktop.
            EXPECT_EQ(view.currentCard()->presence(), 1) << "step " << step << ": the card comes in at once";
        }
        // A card that was replaced may still be a child of the view, so the children are searched
        // and not just the current card.
        for (WidgetCard* card : view.findChildren<WidgetCard*>()) {
            if (card != view.currentCard()) {
                EXPECT_TRUE(card->hasLeft()) << "step " << step << ": the old card goes at once";
            }
        }
        // 40 frames at 1/30 s cover 1.33 s after each change, so backdrops that are still growing
        // are looked at too.
        for (int frame = 0; frame < 40; ++frame) {
            EXPECT_EQ(translucentPixelsInsideTheShape(view), 0) << "step " << step << ", frame " << frame;
            queue.advance(1.0 / 30);
        }
    }
}

TEST_F(WidgetFixture, WithCompositingCardsStillFadeInAndOut)
{
    view.setState(WidgetState::result(QStringLiteral("hello"), false));
    queue.advance(0.05);
    // Kept for the check after idle, when currentCard() is null although this card is still fading
    // out.
    WidgetCard* card = view.currentCard();
    EXPECT_GT(card->presence(), 0);
    EXPECT_LT(card->presence(), 1);
    settle();
    view.setState(WidgetState::idle());
    queue.advance(0.05);
    EXPECT_FALSE(card->hasLeft());
    EXPECT_LT(card->presence(), 1);
}

// ---- permission ----

TEST_F(WidgetFixture, PermissionCardNamesTheStoredTriggerKey)
{
    // With nothing stored, and with a value that is no known key such as "meta", the label falls
    // back to Control (Ctrl). "command" is shown as Super, the name used on this platform.
    const std::pair<QVariant, QString> cases[] = {{QVariant(), "Control (Ctrl)"},
                                                  {QStringLiteral("fn"), "Fn"},
                                                  {QStringLiteral("shift"), "Shift"},
                                                  {QStringLiteral("command"), "Super"},
                                                  {QStringLiteral("meta"), "Control (Ctrl)"}};
    for (const auto& [stored, label] : cases) {
        if (stored.isValid())
            defaults.setObject(AppSettings::Keys::triggerKey, stored);
        else
            defaults.removeObject(AppSettings::Keys::triggerKey);
        // Passing through idle makes every round a real change of state, so the label has to come
        // from the key stored just now.
        view.setState(WidgetState::idle());
        view.setState(WidgetState::permissionNeeded());
        auto* card = qobject_cast<PermissionCard*>(view.currentCard());
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->shownExplanation(),
                  "Enable both in your desktop's privacy settings, then double-tap " + label + " again.");
    }
}

TEST_F(WidgetFixture, PermissionCardTextsSizeAndButton)
{
    view.setState(WidgetState::permissionNeeded());
    settle();
    auto* card = qobject_cast<PermissionCard*>(view.currentCard());
    EXPECT_EQ(card->cardFrame().width(), 288);
    const QStringList texts = viewtest::paintedTexts(view);
    // The sentence may be painted over several lines, so it is sought in the joined texts, whereas
    // the button's title must be one entry of its own.
    EXPECT_TRUE(texts.join(' ').contains(QStringLiteral("Microphone & Speech Recognition access needed")))
        << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QStringLiteral("Open Settings")));
    EXPECT_TRUE(texts.join(' ').simplified().contains(QStringLiteral("then double-tap Control (Ctrl) again.")));
    viewtest::click(*card->button());
    EXPECT_EQ(settingsOpened, 1);
}

TEST_F(WidgetFixture, APermissionCardWithNoSettingsToOpenOffersNoButton)
{
    view.setState(WidgetState::permissionNeeded());
    settle();
    const double withButton = qobject_cast<PermissionCard*>(view.currentCard())->cardFrame().height();
    // Built without callbacks: with none for opening settings, the card leaves the button out and
    // closes up the space it would take.
    VoiceWidgetView bare({});
    // The same size as the fixture's view, so that the missing button is what makes the heights
    // differ.
    bare.resize(view.size());
    bare.setState(WidgetState::permissionNeeded());
    queue.advance(1.5);
    auto* card = qobject_cast<PermissionCard*>(bare.currentCard());
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->button(), nullptr);
    EXPECT_FALSE(viewtest::paintedTexts(bare).contains(QStringLiteral("Open Settings")));
    EXPECT_LT(card->cardFrame().height(), withButton);
}

TEST_F(WidgetFixture, IdleShowsNothingOnceTheLastCardHasLeft)
{
    view.setState(WidgetState::listening());
    settle();
    view.setState(WidgetState::idle());
    // Null at once, while the old card may still be fading; leavingCardCount() tells when it is
    // really gone.
    EXPECT_EQ(view.currentCard(), nullptr);
    settle();
    queue.advance(0.1);
    EXPECT_EQ(view.leavingCardCount(), 0);
    EXPECT_FALSE(view.isAnimating());
    EXPECT_TRUE(view.paintedRegion().isEmpty());
    const QImage image = renderWidget(view);
    // The point lies 8 px above the middle of where the listening disc was, so any remnant would
    // change the exact desktop colour.
    EXPECT_EQ(image.pixelColor(210, 60), desktop);
}

} // namespace
