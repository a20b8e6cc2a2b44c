// The shared controls rendered offscreen in both appearances: fills and opacities by state,
// the switch's colours and hit area, the record button's labels, tooltips and actions, the
// reset status line and the window backdrop.
#include "app/AppSettingsSessionPreferences.h"
#include "app/OverlayPanelController.h"
#include "app/SessionDoubles.h"
#include "ui/ApplicationAppearance.h"
#include "doubles/FakeDesktopWindowSystem.h"
#include "doubles/InMemoryUserDefaults.h"
#include "doubles/VirtualMainQueue.h"
#include "settings/AppSettings.h"
#include "support/ViewRendering.h"
#include "ui/MonoStyle.h"
#include "ui/controls/HoverPillButton.h"
#include "ui/controls/HoverRow.h"
#include "ui/controls/InfoButton.h"
#include "ui/controls/MenuRow.h"
#include "ui/FocusRingVisibility.h"
#include "ui/controls/MonoButton.h"
#include "ui/log/IconButton.h"
#include "ui/controls/MonoGlassWindow.h"
#include "ui/controls/MonoSwitchRow.h"
#include "ui/controls/RecordControlButton.h"
#include "ui/controls/ResetStatusView.h"
#include "ui/controls/SettingsSection.h"

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QKeyEvent>
#include <QMouseEvent>

#include <QPainter>
#include <QVBoxLayout>

#include <gtest/gtest.h>

using viewtest::blend;
using viewtest::near;

namespace {

// The queue and the defaults are not handed to any control below, yet they steer them: advancing
// the queue moves a hover fade, and a stored default changes a tooltip. They are fixture members,
// so they exist before a test body creates its first control and outlive the controls, which are
// locals of that body.
struct ControlsFixture : ::testing::Test {
    VirtualMainQueue queue;
    InMemoryUserDefaults defaults;
    // The opaque greys behind the controls, from which expected colours are blended.
    // FocusWindow::ringPixels spells out the same two values because it is static and has no
    // fixture to ask, so a change here must be made there too.
    QColor window(bool dark) const { return dark ? QColor(30, 30, 30) : QColor(242, 242, 242); }
    void appearance(bool dark) { ApplicationAppearance::apply(dark); }
    // The appearance is application-wide and would leak into the next test. Tests that never call
    // appearance() therefore start dark once a fixture test has run.
    void TearDown() override { ApplicationAppearance::apply(true); }
};

enum class Interaction { rest, hover, pressed, disabled };

// Puts a button into one state before it is measured. Hover fades in, so the virtual clock has to
// pass the end of the fade or the opacity read afterwards would lie between two states. Pressed
// and disabled are expected to hold at once, so the queue is not advanced for them.
void interact(HoverButton& button, Interaction interaction, VirtualMainQueue& queue)
{
    switch (interaction) {
    case Interaction::rest:
        break;
    case Interaction::hover:
        viewtest::hover(button, true);
        queue.advance(0.2); // past the 0.12 s ease-out
        break;
    case Interaction::pressed:
        button.setDown(true);
        break;
    case Interaction::disabled:
        button.setEnabled(false);
        break;
    }
}

// One state in one appearance, with the opacity the block must have there.
struct MonoButtonCase {
    bool dark;
    Interaction interaction;
    double fill;
};

class MonoButtonFill : public ControlsFixture, public ::testing::WithParamInterface<MonoButtonCase> {};

TEST_P(MonoButtonFill, InvertedBlockAtTheStatesOpacityWithTheLabelAtFullStrength)
{
    const MonoButtonCase c = GetParam();
    appearance(c.dark);
    MonoButton button(QStringLiteral("Continue"));
    interact(button, c.interaction, queue);
    EXPECT_DOUBLE_EQ(button.fillOpacity(), c.fill);

    const QImage image = viewtest::render(button, QSize(200, button.sizeHint().height()));
    const QColor block = c.dark ? Qt::white : Qt::black;
    // Left of the label, inside the block.
    const QColor fill = image.pixelColor(MonoButton::focusMargin + 8, image.height() / 2);
    EXPECT_TRUE(near(fill, blend(window(c.dark), block, c.fill))) << fill;
    // The label is drawn in the opposite colour, never faded: some pixel reaches it fully.
    const QColor label = c.dark ? Qt::black : Qt::white;
    // Glyph edges are antialiased and mix label and block, so no fixed pixel can be relied on. The
    // middle 80 columns of the 200 wide button are searched until one pixel comes within 8 of the
    // label colour.
    bool labelAtFullStrength = false;
    for (int x = 60; x < 140 && !labelAtFullStrength; ++x)
        for (int y = 0; y < image.height() && !labelAtFullStrength; ++y)
            labelAtFullStrength = near(image.pixelColor(x, y), label, 8);
    EXPECT_TRUE(labelAtFullStrength);
    EXPECT_EQ(viewtest::paintedTexts(button), QStringList{QStringLiteral("Continue")});
    // The height follows the font, so a larger font must grow the button. The ring's margin counts
    // twice, above and below the block.
    EXPECT_EQ(button.height(), QFontMetrics(button.font()).height() + 16 + 2 * MonoButton::focusMargin);
}

// The opacities are the same in both appearances; what differs is the block they apply to, white
// in dark and black in light.
INSTANTIATE_TEST_SUITE_P(
    States, MonoButtonFill,
    ::testing::Values(MonoButtonCase{true, Interaction::rest, 1.0}, MonoButtonCase{true, Interaction::hover, 0.86},
                      MonoButtonCase{true, Interaction::pressed, 0.7}, MonoButtonCase{true, Interaction::disabled, 0.35},
                      MonoButtonCase{false, Interaction::rest, 1.0}, MonoButtonCase{false, Interaction::hover, 0.86},
                      MonoButtonCase{false, Interaction::pressed, 0.7},
                      MonoButtonCase{false, Interaction::disabled, 0.35}));

// Disabling comes last, on a button already hovered and held down, and the queue is not advanced.
// The disabled opacity must therefore apply immediately, without waiting for a hover fade still
// under way.
TEST_F(ControlsFixture, DisabledButtonWinsOverPressedAndHovered)
{
    MonoButton button(QStringLiteral("Go"));
    viewtest::hover(button, true);
    button.setDown(true);
    button.setEnabled(false);
    EXPECT_DOUBLE_EQ(button.fillOpacity(), MonoButton::disabledOpacity);
}

TEST_F(ControlsFixture, ReturnKeyPressesAFocusedButton)
{
    MonoButton button(QStringLiteral("Go"));
    int clicks = 0;
    QObject::connect(&button, &QAbstractButton::clicked, [&] { ++clicks; });
    QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(&button, &key);
    queue.advance(1);
    QApplication::processEvents(); // animateClick releases on a Qt timer
    // The virtual queue cannot move a Qt timer, so the real event loop is turned as well. The
    // number of turns is bounded: a press that never becomes a click ends in a failed count
    // instead of a hang.
    for (int i = 0; i < 50 && clicks == 0; ++i)
        QApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(clicks, 1);
}

// A window with two buttons and the focus on the first, as a window comes up.
struct FocusWindow {
    // Declared before the buttons because their initialisers take its address as parent. As their
    // parent it also deletes them, which is why the raw pointers below are not freed here.
    QWidget window;
    MonoButton* first = new MonoButton(QStringLiteral("First"), &window);
    IconButton* icon = new IconButton(Symbol::docOnDoc, QStringLiteral("Copy"), &window);
    // The order matters: a widget has the focus only in the active window, so the window is shown
    // and made active before the first button asks for it. The reason passed is the one Qt uses
    // for window activation, so the focus arrives without any key having been pressed.
    FocusWindow()
    {
        first->setGeometry(10, 10, 120, first->sizeHint().height());
        icon->setGeometry(10, 60, IconButton::side, IconButton::side);
        window.resize(200, 100);
        window.show();
        window.activateWindow();
        QApplication::setActiveWindow(&window);
        first->setFocus(Qt::ActiveWindowFocusReason);
    }
    // Delivers a key press synchronously to whichever widget has the focus, or to the window when
    // none has. Backtab carries Shift, as it does when it comes from a keyboard. No release
    // follows.
    void key(int k)
    {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : &window;
        QKeyEvent press(QEvent::KeyPress, k, k == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
        QApplication::sendEvent(target, &press);
    }
    // Pixels drawn in the margin a button keeps around its block for the ring.
    static int ringPixels(QWidget& control, bool dark)
    {
        const QColor background = dark ? QColor(30, 30, 30) : QColor(242, 242, 242);
        QImage image(control.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(background);
        // DrawChildren without the window background flag leaves the filled grey where the control
        // paints nothing, so untouched margin pixels compare equal to the background.
        control.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QRect block = QRect(QPoint(0, 0), control.size())
                                .adjusted(MonoButton::focusMargin, MonoButton::focusMargin, -MonoButton::focusMargin,
                                          -MonoButton::focusMargin);
        int count = 0;
        // The block is widened by one pixel on each side before it is left out, so its antialiased
        // edge is not taken for a ring. A margin pixel counts when its lightness differs by more
        // than 40: on the dark grey of 30 it must be above 70, on the light 242 below 202.
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if (!block.adjusted(-1, -1, 1, 1).contains(x, y))
                    count += std::abs(image.pixelColor(x, y).lightness() - background.lightness()) > 40 ? 1 : 0;
        return count;
    }
};

// Follows one button through window activation, a Tab press and a mouse click, checking the answer
// of FocusRingVisibility and the painted pixels at each stage. The limits, under 5 pixels without
// a ring and over 100 with one, leave room for stray antialiasing without letting the two outcomes
// overlap.
TEST_F(ControlsFixture, FocusRingsOnlyAfterTheKeyboardMovedTheFocus)
{
    appearance(true);
    // Called before the window exists, so the key and mouse events sent later are seen from the
    // first one on.
    FocusRingVisibility::follow();
    FocusWindow w;
    ASSERT_TRUE(w.first->hasFocus());
    EXPECT_FALSE(FocusRingVisibility::showsRing(w.first)) << "not when the window comes up";
    EXPECT_LT(FocusWindow::ringPixels(*w.first, true), 5);
    w.key(Qt::Key_Tab);
    EXPECT_TRUE(FocusRingVisibility::ringsWanted());
    // The Tab press may have moved the focus to the other button. It is put back with the Tab
    // reason, so the ring is measured on the same widget before and after.
    w.first->setFocus(Qt::TabFocusReason);
    EXPECT_TRUE(FocusRingVisibility::showsRing(w.first));
    EXPECT_GT(FocusWindow::ringPixels(*w.first, true), 100);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(w.first, &press);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(w.first, &release);
    EXPECT_FALSE(FocusRingVisibility::showsRing(w.first)) << "not after a click";
    EXPECT_LT(FocusWindow::ringPixels(*w.first, true), 5);
}

// A round ring comes closest to the widget's edge at the middle of each side, where clipping would
// flatten it first. Those four points are probed one pixel in from the edge: pixels run from 0 to
// side - 1, so 1 and side - 2 mirror each other.
TEST_F(ControlsFixture, ASmallRoundButtonsFocusRingIsDrawnWhole)
{
    appearance(true);
    FocusRingVisibility::follow();
    FocusWindow w;
    // This press turns rings on; giving the icon the focus with a Tab reason is not relied on to
    // do so by itself.
    w.key(Qt::Key_Tab);
    w.icon->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(FocusRingVisibility::showsRing(w.icon));
    QImage image(w.icon->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(QColor(30, 30, 30));
    w.icon->render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    // On every side of the circle, not only in the corners.
    const int mid = IconButton::side / 2;
    for (const QPoint at :
         {QPoint(mid, 1), QPoint(1, mid), QPoint(IconButton::side - 2, mid), QPoint(mid, IconButton::side - 2)})
        EXPECT_GT(image.pixelColor(at).lightness(), 80)
            << at.x() << "," << at.y() << " " << image.pixelColor(at).name().toStdString();
}

struct PillCase {
    Interaction interaction;
    double fill;
};

class PillFill : public ControlsFixture, public ::testing::WithParamInterface<PillCase> {};

// The pill is translucent white over the dark window: hovered, 0.14 over grey 30 gives 30 + 225 ×
// 0.14, about 62. Both the reported opacity and the painted colour are checked, in the dark
// appearance.
TEST_P(PillFill, CapsuleOfPrimaryByState)
{
    appearance(true);
    HoverPillButton pill(QStringLiteral("Show"));
    interact(pill, GetParam().interaction, queue);
    EXPECT_DOUBLE_EQ(pill.fillOpacity(), GetParam().fill);
    const QImage image = viewtest::render(pill);
    // A disabled pill reports the resting 0.08 and is dimmed as a whole instead. The painted
    // colour therefore needs the product of both opacities, while fillOpacity() alone would look
    // the same as at rest.
    const double whole = GetParam().interaction == Interaction::disabled ? HoverPillButton::disabledOpacity : 1.0;
    const QColor fill = image.pixelColor(HoverPillButton::focusMargin + 6, image.height() / 2);
    EXPECT_TRUE(near(fill, blend(window(true), Qt::white, GetParam().fill * whole))) << fill;
}

INSTANTIATE_TEST_SUITE_P(States, PillFill,
                         ::testing::Values(PillCase{Interaction::rest, 0.08}, PillCase{Interaction::hover, 0.14},
                                           PillCase{Interaction::pressed, 0.2}, PillCase{Interaction::disabled, 0.08}));

// The track here is the colour finally seen on the window, not an opacity.
struct SwitchCase {
    bool dark;
    bool on;
    QColor track;
};

class SwitchTrack : public ControlsFixture, public ::testing::WithParamInterface<SwitchCase> {};

// The row is not on screen when it is checked, so the knob has to be at its end without the queue
// being advanced. The sliding case has its own test further down.
TEST_P(SwitchTrack, TrackColourAndKnobEnd)
{
    const SwitchCase c = GetParam();
    appearance(c.dark);
    MonoSwitchRow row(QStringLiteral("Play sounds"));
    row.setChecked(c.on);
    const QImage image = viewtest::render(row, QSize(300, row.sizeHint().height()));
    // Asked for after rendering, when the row has its 300 pixel width, so the sample points belong
    // to the layout that was painted.
    const QRectF track = row.trackRect();
    // Inside the track on the side the knob is not on.
    const QPointF bare =
        c.on ? QPointF(track.left() + 4, track.center().y()) : QPointF(track.right() - 4, track.center().y());
    EXPECT_TRUE(near(image.pixelColor(bare.toPoint()), c.track, 4)) << image.pixelColor(bare.toPoint());
    // The knob's middle lies 9 in from its end, half the track's height of 18. It is white in both
    // appearances and both positions.
    const QPointF knob =
        c.on ? QPointF(track.right() - 9, track.center().y()) : QPointF(track.left() + 9, track.center().y());
    EXPECT_TRUE(near(image.pixelColor(knob.toPoint()), Qt::white, 4)) << image.pixelColor(knob.toPoint());
    EXPECT_EQ(track.size(), QSizeF(32, 18));
    EXPECT_TRUE(viewtest::paintedTexts(row).contains(QStringLiteral("Play sounds")));
}

// The direction flips with the appearance: on is darker than off in light, 0 against 209, and
// lighter than off in dark, 217 against 77.
INSTANTIATE_TEST_SUITE_P(Appearances, SwitchTrack,
                         ::testing::Values(SwitchCase{false, true, QColor(0, 0, 0)},
                                           SwitchCase{false, false, QColor(209, 209, 209)},
                                           SwitchCase{true, true, QColor(217, 217, 217)},
                                           SwitchCase{true, false, QColor(77, 77, 77)}));

// Over glass the window colour runs close to the off track's grey: the track's edge must stand
// out from what is around it in both appearances, as must the knob.
TEST_F(ControlsFixture, AnOffSwitchsTrackStandsOutFromAGlassWindow)
{
    for (const bool dark : {false, true}) {
        appearance(dark);
        MonoSwitchRow row(QStringLiteral("Glass mode"));
        row.setChecked(false);
        const QSize size(300, row.sizeHint().height());
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(mono::withOpacity(window(dark), 0.95)); // a glass window over white
        {
            // The translucent fill is flattened over white first, so the lightness compared below
            // is that of opaque colours. Dark becomes 30 × 0.95 + 255 × 0.05, about 41; light
            // stays near 243.
            QImage glassOverWhite(size, QImage::Format_ARGB32_Premultiplied);
            glassOverWhite.fill(Qt::white);
            QPainter painter(&glassOverWhite);
            painter.drawImage(0, 0, image);
            image = glassOverWhite;
        }
        row.resize(size);
        row.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        const QRectF track = row.trackRect();
        // An off switch has its knob on the left, so the right end shows bare track. One sample
        // lies 4 pixels outside that end and one on the last pixels inside it.
        const QColor around = image.pixelColor(QPoint(int(track.right()) + 4, int(track.center().y())));
        const QColor edge = image.pixelColor(QPoint(int(track.right()) - 1, int(track.center().y())));
        EXPECT_GE(std::abs(around.lightness() - edge.lightness()), 40)
            << (dark ? "dark" : "light") << ": edge " << edge.name().toStdString() << " around "
            << around.name().toStdString();
    }
}

// The whole row is the hit area. The second click, on the track itself, must turn the switch back
// exactly once: a track that handled the click in addition to the row would flip it twice and
// leave it on.
TEST_F(ControlsFixture, TappingTheSwitchRowsTextFlipsIt)
{
    appearance(false);
    MonoSwitchRow row(QStringLiteral("Copy to clipboard"));
    row.resize(300, row.sizeHint().height());
    viewtest::click(row, QPoint(20, row.height() / 2)); // on the label, far from the track
    EXPECT_TRUE(row.isChecked());
    viewtest::click(row, row.trackRect().center().toPoint());
    EXPECT_FALSE(row.isChecked());
}

// The row is shown before it is checked because the slide happens on screen. At 0.075 s the knob
// must be clearly between its ends, and by 0.175 s it must rest at exactly 1.0 rather than close
// to it.
TEST_F(ControlsFixture, SwitchSlidesOverAFifteenthOfASecondOnScreen)
{
    MonoSwitchRow row(QStringLiteral("Glass"));
    row.resize(300, 40);
    row.show();
    row.setChecked(true);
    queue.advance(0.075);
    EXPECT_GT(row.knobPosition(), 0.1);
    EXPECT_LT(row.knobPosition(), 0.9);
    queue.advance(0.1);
    EXPECT_DOUBLE_EQ(row.knobPosition(), 1.0);
}

// Layers are blended in painting order: the section's white over the window, then the row's
// highlight or the divider over that result. Blending each against the bare window would give a
// different colour.
TEST_F(ControlsFixture, SectionRowsAndDividerColours)
{
    appearance(true);
    SettingsSection section;
    auto* row = hoverRow(new QLabel(QStringLiteral("Model")));
    section.addRow(row);
    section.addDivider();
    section.addRow(hoverRow(new QLabel(QStringLiteral("Language"))));
    viewtest::hover(*row, true);
    // The highlight fades in, so it has to settle before the section is rendered.
    queue.advance(0.2);
    EXPECT_DOUBLE_EQ(row->highlightOpacity(), HoverRow::highlight);
    const QImage image = viewtest::render(section, QSize(300, 100));
    const QColor sectionFill = blend(window(true), Qt::white, SettingsSection::fill);
    // The hovered first row: section fill with the 0.07 highlight over it.
    EXPECT_TRUE(near(image.pixelColor(150, row->height() / 2), blend(sectionFill, Qt::white, HoverRow::highlight), 3))
        << image.pixelColor(150, row->height() / 2);
    // The divider below the first row starts 12 in.
    const int dividerY = row->height();
    // The first row starts at the top, so its height is the y of the divider. At x = 5 the inset
    // still shows the section's fill; x = 30 is past it and shows the line.
    EXPECT_TRUE(near(image.pixelColor(5, dividerY), sectionFill, 3)) << image.pixelColor(5, dividerY);
    EXPECT_TRUE(near(image.pixelColor(30, dividerY), blend(sectionFill, Qt::white, SettingsSection::outline), 3))
        << image.pixelColor(30, dividerY);
    // The outside corner is not painted: the section is rounded.
    EXPECT_TRUE(near(image.pixelColor(0, 0), window(true), 6)) << image.pixelColor(0, 0);
    // Padding set on both the widget and its layout would add up, so one of them has to be empty.
    EXPECT_EQ(row->contentsMargins(), QMargins()); // padding is the layout's
    EXPECT_EQ(row->layout()->contentsMargins(), QMargins(12, 9, 12, 9));
}

TEST_F(ControlsFixture, MenuRowShowsTitleValueAndHelpAndOpensItsMenu)
{
    MenuRow row(QStringLiteral("Model"), QStringLiteral("Parakeet"),
                QStringLiteral("Which speech model turns your voice into text"));
    row.menu()->addAction(QStringLiteral("Parakeet"));
    row.menu()->addAction(QStringLiteral("Whisper"));
    row.resize(320, row.sizeHint().height());
    // The comparison depends on order: the value is painted before the title.
    EXPECT_EQ(viewtest::paintedTexts(row), (QStringList{QStringLiteral("Parakeet"), QStringLiteral("Model")}));
    EXPECT_EQ(row.toolTip(), QStringLiteral("Which speech model turns your voice into text"));
    int opened = 0;
    QObject::connect(&row, &MenuRow::menuOpened, [&] { ++opened; });
    // The click returns with the menu still open, so the row may not wait for a choice in a nested
    // event loop; the test would hang here.
    viewtest::click(row, QPoint(20, row.height() / 2));
    EXPECT_EQ(opened, 1);
    EXPECT_TRUE(row.menu()->isVisible());
    // An open menu is a popup and would go on taking the input meant for other widgets.
    row.menu()->close();
}

// While a menu is open it takes the pointer, so the row may never be told that the pointer left.
// No leave event is sent here: hiding the menu alone must end the hover.
TEST_F(ControlsFixture, AMenuRowsHighlightGoesWithItsMenu)
{
    MenuRow row(QStringLiteral("Key"), QStringLiteral("Alt × 2"), QStringLiteral("The key"));
    row.menu()->addAction(QStringLiteral("Alt × 2"));
    row.resize(320, row.sizeHint().height());
    // Keeps a look at the real pointer position from finding it over the row.
    row.move(600, 600); // away from where the pointer is
    row.show();
    QEvent enter(QEvent::HoverEnter);
    QApplication::sendEvent(&row, &enter);
    ASSERT_TRUE(row.isHovering());
    viewtest::click(row, QPoint(20, row.height() / 2));
    ASSERT_TRUE(row.menu()->isVisible());
    // An item was chosen: the menu closes, and the pointer is elsewhere.
    row.menu()->hide();
    EXPECT_FALSE(row.isHovering());
    // The hover flag drops at once, but the highlight fades out, so time has to pass before its
    // progress is zero.
    queue.advance(1);
    EXPECT_EQ(row.hoverProgress(), 0);
}

TEST_F(ControlsFixture, OptionMenusMarkTheChosenItemAndLeaveTheOthersBare)
{
    for (const bool dark : {false, true}) {
        appearance(dark);
        MenuRow row(QStringLiteral("Close"), QStringLiteral("3 seconds"), QStringLiteral("When"));
        QAction* chosen = row.menu()->addAction(QStringLiteral("3 seconds"));
        QAction* other = row.menu()->addAction(QStringLiteral("5 seconds"));
        // Both items are checkable, so the bare one is a real unchecked choice and may not show an
        // empty box or circle either.
        for (QAction* action : {chosen, other})
            action->setCheckable(true);
        chosen->setChecked(true);
        // The menu is never opened here, so it needs its size before it is grabbed and its item
        // geometry is read.
        row.menu()->adjustSize();
        const QImage image = row.menu()->grab().toImage();
        // Taken near the right edge of the unchosen item, away from text and mark, so the menu's
        // own colour is the reference in either appearance.
        const QColor background = image.pixelColor(image.width() - 3, row.menu()->actionGeometry(other).center().y());
        // The left part of an item, before its text: where a mark is drawn.
        auto markPixels = [&](QAction* action) {
            // The strip spans 22 columns, from left + 2 to left + 23, and drops the outer rows so
            // that an item's border is not counted. The lightness limit of 60 ignores faint tints.
            const QRect item = row.menu()->actionGeometry(action);
            int count = 0;
            for (int y = item.top() + 2; y < item.bottom() - 1; ++y)
                for (int x = item.left() + 2; x < item.left() + 24; ++x)
                    count += std::abs(image.pixelColor(x, y).lightness() - background.lightness()) > 60 ? 1 : 0;
            return count;
        };
        EXPECT_GT(markPixels(chosen), 6) << (dark ? "dark" : "light") << ": the chosen item is marked";
        EXPECT_EQ(markPixels(other), 0) << (dark ? "dark" : "light") << ": nothing beside an unchosen item";
    }
}

TEST_F(ControlsFixture, InfoButtonOpensItsExplanationAndClosesWithEscape)
{
    const QString text = QStringLiteral("Copies every transcript to the clipboard as well.");
    InfoButton info(text);
    info.show();
    EXPECT_EQ(info.toolTip(), text);
    EXPECT_FALSE(info.isShowingExplanation());
    viewtest::click(info);
    ASSERT_TRUE(info.isShowingExplanation());
    QWidget* bubble = info.popover();
    EXPECT_EQ(bubble->width(), ExplanationPopover::textWidth + 2 * ExplanationPopover::padding);
    // Wrapped text may be painted line by line, so the pieces are joined with spaces and runs of
    // white space collapsed before comparing.
    EXPECT_EQ(viewtest::paintedTexts(*bubble).join(QLatin1Char(' ')).simplified(), text);
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(bubble, &escape);
    // Lets anything the closing bubble has posted to the event loop run before its state is read.
    QApplication::processEvents();
    EXPECT_FALSE(info.isShowingExplanation());
}

// Without a compositor a window has no translucent corners, so the bubble's outline must come from
// a window mask. With one, a mask would cut the smooth edges hard, so there must be none.
TEST_F(ControlsFixture, WithoutCompositingTheExplanationBubbleIsCutToItsShape)
{
    FakeDesktopWindowSystem windows;
    for (const bool compositing : {false, true}) {
        // Set before the button and its bubble are made, so each round builds them under the state
        // it tests.
        windows.compositing = compositing;
        InfoButton info(QStringLiteral("Lets the shortcut and auto-paste work in any app."));
        info.show();
        viewtest::click(info);
        auto* bubble = qobject_cast<ExplanationPopover*>(info.popover());
        ASSERT_NE(bubble, nullptr);
        if (compositing) {
            EXPECT_TRUE(bubble->mask().isEmpty()) << "a compositing desktop blends the corners itself";
            continue;
        }
        const QRegion mask = bubble->mask();
        ASSERT_FALSE(mask.isEmpty());
        const QRect box = bubble->rect();
        // The arrow hangs below the bubble: rows from 0 to bubbleBottom - 1 are the body and the
        // last arrowHeight rows belong to the arrow.
        const int bubbleBottom = box.height() - ExplanationPopover::arrowHeight;
        // Corners and the band beside the arrow are cut away; the bubble and the arrow's tip stay.
        for (const QPoint outside : {box.topLeft(), box.topRight(), QPoint(0, bubbleBottom - 1), QPoint(2, box.bottom()),
                                     QPoint(box.right() - 2, box.bottom() - 1)})
            EXPECT_FALSE(mask.contains(outside)) << outside.x() << "," << outside.y();
        for (const QPoint inside : {box.center(), QPoint(12, 12), QPoint(box.width() / 2, bubbleBottom - 3)})
            EXPECT_TRUE(mask.contains(inside)) << inside.x() << "," << inside.y();
        // A full-width band is tested instead of one pixel, so the check does not depend on where
        // along the bottom the arrow sits.
        EXPECT_TRUE(mask.intersects(QRect(0, bubbleBottom + 1, box.width(), 3))) << "the arrow stays";
    }
}

// The usual login order: the window comes up before the compositing manager. It is made
// translucent all the same and painted opaque; once the manager runs it shows its glass.
TEST_F(ControlsFixture, AGlassWindowOpenedBeforeTheCompositorShowsGlassWhenItArrives)
{
    FakeDesktopWindowSystem windows;
    // A plain assignment does for the starting state, since no window exists yet. Later
    // setCompositing() is used, because by then a window is open and has to react.
    windows.compositing = false;
    defaults.setObject(AppSettings::Keys::glassBackgroundEnabled, true);
    QWidget top;
    auto* layout = new QVBoxLayout(&top);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* root = new MonoGlassWindow(new QLabel(QStringLiteral("x")));
    layout->addWidget(root);
    top.resize(120, 80);
    top.show();
    // Qt needs this attribute before the native window is created. A window made without it could
    // not become glass when the compositor starts, so it is expected even while nothing
    // composites.
    EXPECT_TRUE(top.testAttribute(Qt::WA_TranslucentBackground));
    // Starts from a fully transparent image, so the alpha read back is what the widgets painted.
    // The point is near the bottom of the 120 × 80 window, below the label's letter.
    auto alphaAt = [&] {
        QImage image(top.size(), QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        top.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
        return image.pixelColor(60, 70).alpha();
    };
    EXPECT_EQ(alphaAt(), 255) << "opaque while nothing composites";
    windows.setCompositing(true);
    EXPECT_TRUE(root->showsGlass());
    // 0.95 × 255 is 242.25, so an alpha from 241 to 244 passes.
    EXPECT_NEAR(alphaAt(), 0.95 * 255, 2) << "glass once the compositor runs";
}

struct RecordCase {
    WidgetState state;
    QString label;
    QString tooltip;
    bool enabled;
};

TEST_F(ControlsFixture, RecordButtonPresentationByState)
{
    // No trigger key is stored in this test, so the tooltip names the fallback, Control.
    const QString start = QStringLiteral("Start recording (or double-tap Control (Ctrl))");
    // A result and a missing permission look just like idle: the button stays usable in both.
    // Processing is the one state here that disables it.
    const RecordCase cases[] = {
        {WidgetState::idle(), "Record", start, true},
        {WidgetState::listening(), "Stop", "Stop recording", true},
        {WidgetState::processing(), "Processing", "Turning your speech into text…", false},
        {WidgetState::result("hello", false), "Record", start, true},
        {WidgetState::permissionNeeded(), "Record", start, true},
    };
    for (const RecordCase& c : cases) {
        const auto p = RecordControlButton::presentation(c.state);
        EXPECT_EQ(p.label, c.label) << c.state.caseName().toStdString();
        EXPECT_EQ(p.tooltip, c.tooltip) << c.state.caseName().toStdString();
        EXPECT_EQ(p.enabled, c.enabled) << c.state.caseName().toStdString();
    }
}

// The presentation is computed from the stored setting at each call, so no button has to be
// rebuilt between cases. A missing key and a value that names no known key both fall back to
// Control.
TEST_F(ControlsFixture, RecordTooltipNamesTheStoredKeyOrControlWhenUnknown)
{
    const std::pair<QVariant, QString> cases[] = {
        {QVariant(), "Control (Ctrl)"},
        {QVariant(QStringLiteral("fn")), "Fn"},
        {QVariant(QStringLiteral("option")), "Alt"},
        {QVariant(QStringLiteral("hyper")), "Control (Ctrl)"},
    };
    // The cases share one store, so the unset case removes the key instead of relying on its place
    // in the table.
    for (const auto& [stored, label] : cases) {
        if (stored.isValid())
            defaults.setObject(AppSettings::Keys::triggerKey, stored);
        else
            defaults.removeObject(AppSettings::Keys::triggerKey);
        EXPECT_EQ(RecordControlButton::presentation(WidgetState::idle()).tooltip,
                  QStringLiteral("Start recording (or double-tap %1)").arg(label));
    }
}

// One session driven through its button: the first click starts listening, the second stops and
// leaves the button disabled until the transcript arrives, and the third puts the result away.
// Result and idle share the label Record, so the last click is where their difference shows.
TEST_F(ControlsFixture, RecordButtonDrivesTheSessionAndOnlyDismissesAResult)
{
    defaults.setObject(AppSettings::Keys::soundEnabled, false);
    // Declaration order is lifetime order in reverse: the button goes first, then the overlay it
    // points to, then the services and the log they write to.
    SessionEventLog log;
    FakeSessionServices services(log);
    auto voice = std::make_unique<FakeVoiceCapture>(log);
    // Ownership of the capture moves into the overlay below; this pointer stays usable for as long
    // as the overlay lives.
    FakeVoiceCapture* capture = voice.get();
    OverlayPanelController overlay(std::move(voice), services.make(), std::make_shared<AppSettingsSessionPreferences>());
    RecordControlButton button(&overlay);
    button.resize(300, button.sizeHint().height());

    EXPECT_EQ(button.text(), QStringLiteral("Record"));
    viewtest::click(button);
    EXPECT_TRUE(overlay.state().isListening());
    EXPECT_EQ(button.text(), QStringLiteral("Stop"));
    EXPECT_EQ(viewtest::paintedTexts(button), QStringList{QStringLiteral("Stop")});

    viewtest::click(button);
    // Drains the work the stop has posted. The session still stays in processing, because the
    // transcript comes from the fake when answer() is called and not from the queue.
    queue.runUntilIdle();
    EXPECT_TRUE(overlay.state().isProcessing());
    EXPECT_FALSE(button.isEnabled());
    EXPECT_EQ(button.toolTip(), QStringLiteral("Turning your speech into text…"));

    ASSERT_TRUE(capture->answer(QStringLiteral("hello there")));
    ASSERT_TRUE(overlay.state().isResult());
    EXPECT_EQ(button.text(), QStringLiteral("Record"));
    // Counted just before the click, since the first recording has already logged a start; what
    // matters is that the number does not grow.
    const int micStarts = log.count(QStringLiteral("micStart"));
    viewtest::click(button);
    EXPECT_TRUE(overlay.state().isIdle());
    EXPECT_EQ(log.count(QStringLiteral("micStart")), micStarts); // no new recording
}

// The flag passed to setStatus decides about the indicator, whatever the text says. One view goes
// through both states, so the indicator has to appear on a view that began without it.
TEST_F(ControlsFixture, ResetStatusShowsTheIndicatorOnlyWhileResetting)
{
    ResetStatusView view;
    view.setStatus(false, QStringLiteral("Setup complete."));
    EXPECT_FALSE(view.isShowingIndicator());
    EXPECT_TRUE(viewtest::paintedTexts(view).contains(QStringLiteral("Setup complete.")));
    view.setStatus(true, QStringLiteral("Downloading Parakeet…"));
    EXPECT_TRUE(view.isShowingIndicator());
    EXPECT_EQ(view.statusText(), QStringLiteral("Downloading Parakeet…"));
}

// Switching Dark mode while a control is on screen: what it drew in the old appearance's
// colours is drawn in the new one's.
struct AppearanceSwitch {
    bool from;
    bool to() const { return !from; }
};
// As in appearance(), true means dark: the first entry goes from light to dark, the second from
// dark to light.
const AppearanceSwitch appearanceSwitches[] = {{false}, {true}};

TEST_F(ControlsFixture, ResetStatusTextTakesTheNewAppearancesColourWhileShown)
{
    for (const AppearanceSwitch& change : appearanceSwitches) {
        appearance(change.from);
        ResetStatusView view;
        view.setStatus(false, QStringLiteral("Setup complete. Parakeet and Whisper are ready."));
        view.resize(320, 40);
        view.show();
        // Drawing once in the old appearance matters: a view that picks its colours on first paint
        // and keeps them would otherwise pass.
        viewtest::render(view, view.size());
        appearance(change.to());
        const QImage image = viewtest::render(view, view.size());
        const QColor ink = viewtest::ink(image, view.findChild<QLabel*>()->geometry(), window(change.to()));
        const QColor expected = blend(window(change.to()), mono::secondary(change.to()), 1);
        // Thin antialiased letters rarely reach their full colour, hence the wide tolerance of 30.
        EXPECT_TRUE(near(ink, expected, 30)) << "from dark " << change.from << ": " << ink << " instead of " << expected;
    }
}

TEST_F(ControlsFixture, GlassWindowSelectionTakesTheNewAppearancesTintWhileShown)
{
    for (const AppearanceSwitch& change : appearanceSwitches) {
        appearance(change.from);
        auto* field = new QLineEdit(QStringLiteral("MMMMMMMMMMMM"));
        field->setFrame(false);
        MonoGlassWindow root(field);
        root.resize(240, 40);
        root.show();
        // Selected before the first render, so the old tint has really been used when the
        // appearance changes.
        field->selectAll();
        viewtest::render(root, root.size());
        appearance(change.to());
        const QImage image = viewtest::render(root, root.size());
        // Between the letters of the selected text: the selection's tint over the field.
        const QRect text = field->geometry().adjusted(4, 6, -4, -6);
        const QColor base = change.to() ? QColor(22, 22, 22) : QColor(255, 255, 255);
        // The selection is a quarter of the text colour over the field's own base, 22 in dark and
        // 255 in light, not over the window grey.
        const QColor tinted = blend(base, mono::primary(change.to()), 0.25);
        // Letters cover part of the area, so a count of matching pixels is asked for instead of
        // one position. The old tint lies over a very different base and cannot come within 6 of
        // the new one.
        int tintedPixels = 0;
        for (int y = text.top(); y <= text.bottom(); ++y)
            for (int x = text.left(); x <= text.right(); ++x)
                tintedPixels += near(image.pixelColor(x, y), tinted, 6) ? 1 : 0;
        EXPECT_GT(tintedPixels, 20) << "from dark " << change.from << ": the selection kept the old appearance's tint";
    }
}

TEST_F(ControlsFixture, GlassBackdropOnlyWhereTheDesktopCompositesAndTheSettingIsOn)
{
    FakeDesktopWindowSystem windows;
    struct Case {
        QVariant glass;
        bool compositing;
        bool showsGlass;
    };
    // An unset preference counts as on, so the first case shows glass. Either a stored false or a
    // desktop without compositing is enough to turn it off.
    const Case cases[] = {{QVariant(), true, true}, {false, true, false}, {true, false, false}, {QVariant(), false, false}};
    for (const Case& c : cases) {
        windows.compositing = c.compositing;
        if (c.glass.isValid())
            defaults.setObject(AppSettings::Keys::glassBackgroundEnabled, c.glass);
        else
            defaults.removeObject(AppSettings::Keys::glassBackgroundEnabled);
        MonoGlassWindow root(new QLabel(QStringLiteral("x")));
        EXPECT_EQ(root.showsGlass(), c.showsGlass) << c.glass.toString().toStdString() << c.compositing;
    }
    // Glass on a compositing desktop: nearly opaque without a blur behind, thinner with one,
    // and the blur asked for behind the whole window only while it is offered.
    windows.compositing = true;
    defaults.setObject(AppSettings::Keys::glassBackgroundEnabled, true);
    for (const bool blur : {false, true}) {
        windows.blur = blur;
        EXPECT_DOUBLE_EQ(MonoGlassWindow::currentGlassOpacity(), blur ? 0.82 : 0.95);
        QWidget top;
        // Set before show(), when the native window is created.
        top.setAttribute(Qt::WA_TranslucentBackground);
        auto* layout = new QVBoxLayout(&top);
        auto* glassRoot = new MonoGlassWindow(new QLabel(QStringLiteral("x")));
        layout->addWidget(glassRoot);
        top.resize(120, 80);
        top.show();
        viewtest::render(top, QSize(120, 80));
        // repaint() paints at once instead of posting an update, so the window has been through a
        // real paint before the request is read.
        glassRoot->repaint();
        // Keyed by the native window, which exists once top has been shown. A window without an
        // entry yields an empty region, so never asking and asking for nothing both pass when blur
        // is not offered.
        const QRegion asked = windows.blurRegions.value(top.windowHandle());
        if (blur)
            EXPECT_EQ(asked, QRegion(top.rect()));
        else
            EXPECT_TRUE(asked.isEmpty());
    }
    windows.blur = false;
    // Glass off: the plain window colour.
    appearance(false);
    // The fake desktop still composites here, so the setting alone has to produce the plain
    // colour. The content is an empty widget, which leaves the centre pixel free of text.
    defaults.setObject(AppSettings::Keys::glassBackgroundEnabled, false);
    MonoGlassWindow root(new QWidget);
    const QImage image = viewtest::render(root, QSize(100, 100));
    EXPECT_TRUE(near(image.pixelColor(50, 50), window(false), 1)) << image.pixelColor(50, 50);
}

} // namespace
