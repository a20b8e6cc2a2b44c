// Copying part of a transcript from the Dictate Log through the real clipboard: the text is
// selected with a real mouse drag, Control+C goes through the X server as the user types it,
// and another program (xclip) reads the clipboard; then the same through the right-click menu.
#include "shell/MainMenu.h"
#include "shell/TopAnchoredWindow.h"
#include "doubles/InMemoryUserDefaults.h"
#include "doubles/VirtualMainQueue.h"
#include "support/DesktopTools.h"
#include "log/DictationLogStore.h"
#include "platform/linux/x11/QtPasteboard.h"
#include "ui/controls/MonoGlassWindow.h"
#include "ui/log/DictationLogRow.h"
#include "ui/log/DictationLogView.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace desktoptest;

namespace {

// Sends pointer and key events through the XTest extension on a connection of its own, apart from
// Qt's, so the application receives them from the server. The sending methods use the display
// without checking it, so usable() must be true first; SetUp asserts that.
class X11Input {
public:
    // A null name makes Xlib take the server from the DISPLAY variable. If it cannot be opened the
    // pointer is null, which usable() reports.
    X11Input() : display_(XOpenDisplay(nullptr)) {}
    ~X11Input()
    {
        if (display_)
            XCloseDisplay(display_);
    }
    bool usable() const { return display_ != nullptr; }
    void moveTo(QPoint global)
    {
        // Screen -1 stands for the screen the pointer is already on.
        XTestFakeMotionEvent(display_, -1, global.x(), global.y(), CurrentTime);
        // Xlib buffers requests. Without the flush the event could stay in this process while the
        // test waits for its effect.
        XFlush(display_);
    }
    void button(int which, bool down)
    {
        XTestFakeButtonEvent(display_, which, down, CurrentTime);
        XFlush(display_);
    }
    void chord(KeySym modifier, KeySym key)
    {
        // XTest takes key codes, which depend on the keyboard mapping, so the key symbols are
        // translated first.
        const KeyCode mod = XKeysymToKeycode(display_, modifier);
        const KeyCode k = XKeysymToKeycode(display_, key);
        // The modifier goes down first and comes up last, so the key is pressed and released while
        // it is held.
        XTestFakeKeyEvent(display_, mod, True, CurrentTime);
        XTestFakeKeyEvent(display_, k, True, CurrentTime);
        XTestFakeKeyEvent(display_, k, False, CurrentTime);
        XTestFakeKeyEvent(display_, mod, False, CurrentTime);
        XFlush(display_);
    }

private:
    Display* display_;
};

// Where in the label the text position `index` is drawn, for a drag that starts or ends there.
QPoint textPosition(QLabel& label, int index)
{
    // Lays the text out again in the label's font and width to turn a character index into an x
    // position. Only one line is created, so the result holds for text that fits on a single line.
    QTextLayout layout(label.text(), label.font());
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setLineWidth(label.contentsRect().width());
    layout.endLayout();
    const double x = line.cursorToX(index);
    return label.mapToGlobal(
        QPoint(label.contentsRect().left() + int(std::lround(x)), label.contentsRect().top() + int(line.height() / 2)));
}

class LogCopyDesktop : public ::testing::Test {
protected:
    VirtualMainQueue queue;
    InMemoryUserDefaults defaults;
    platform::QtPasteboard pasteboard;
    DictationLogStore store{std::nullopt};
    X11Input input;

    void SetUp() override
    {
        // A fatal failure here skips the test body, but TearDown still runs.
        ASSERT_TRUE(input.usable());
        platform::installPasteboard(&pasteboard);
    }
    // The installed pasteboard is a member of the fixture, so the global pointer is cleared before
    // that member is destroyed.
    void TearDown() override { platform::installPasteboard(nullptr); }

    QString clipboardText()
    {
        // A failed read becomes a marker that equals none of the expected texts, so a waiting loop
        // keeps polling.
        return QString::fromUtf8(clipboardAsSeenByAnotherProgram("UTF8_STRING").value_or("<unreadable>"));
    }
};

TEST_F(LogCopyDesktop, ControlCAndTheRightClickMenuCopyTheSelectedWordsForOtherPrograms)
{
    store.add(QStringLiteral("the quick brown fox jumps"));
    TopAnchoredWindow window(new MonoGlassWindow(new DictationLogView(store, [](auto&&...) {})));
    MainMenu::make(&window, [] {});
    window.setContentSize(QSize(DictationLogView::viewWidth, DictationLogView::viewHeight));
    window.makeKeyAndOrderFront();
    // Injected keys go to the window that has the keyboard, so Control+C would miss the log if
    // sent earlier.
    ASSERT_TRUE(waitFor([&] { return window.isActiveWindow(); })) << "the log window never got the keyboard";
    auto* view = window.findChild<DictationLogView*>();
    ASSERT_EQ(view->rows().size(), 1);
    DictationLogRow* row = view->rows()[0];
    QLabel* label = row->textLabel();

    // A drag from before "brown" to after "fox".
    input.moveTo(textPosition(*label, 10));
    // A button press lands wherever the pointer is, so it waits until Qt has seen the pointer over
    // the label.
    ASSERT_TRUE(waitFor([&] { return label->underMouse(); }));
    input.button(1, true);
    // Index 15 is the space after "brown", a stop on the way that makes this a moving drag. Index
    // 19 is just after the x of "fox", so characters 10 to 18 are selected.
    input.moveTo(textPosition(*label, 15));
    input.moveTo(textPosition(*label, 19));
    input.button(1, false);
    ASSERT_TRUE(waitFor([&] { return row->selectedText() == "brown fox"; })) << row->selectedText().toStdString();

    // Other text goes in first, so finding "brown fox" afterwards proves that the key press copied
    // it.
    pasteboard.setString(QStringLiteral("what was there before"));
    ASSERT_EQ(clipboardText(), "what was there before");
    input.chord(XK_Control_L, XK_c);
    ASSERT_TRUE(waitFor([&] { return clipboardText() == "brown fox"; })) << clipboardText().toStdString();

    pasteboard.setString(QStringLiteral("something else"));
    // Index 12 is inside the selection of 10 to 18; the copy below shows that a right click there
    // keeps it.
    input.moveTo(textPosition(*label, 12));
    input.button(3, true);
    input.button(3, false);
    QMenu* menu = nullptr;
    ASSERT_TRUE(waitFor([&] { return (menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) != nullptr; }));
    ASSERT_EQ(menu->actions().value(0)->text(), "Copy");
    // Until the menu is laid out an action's rectangle can be empty, and its centre would send the
    // click to the wrong place.
    ASSERT_TRUE(waitFor([&] { return menu->isVisible() && !menu->actionGeometry(menu->actions()[0]).isEmpty(); }));
    input.moveTo(menu->mapToGlobal(menu->actionGeometry(menu->actions()[0]).center()));
    input.button(1, true);
    input.button(1, false);
    ASSERT_TRUE(waitFor([&] { return clipboardText() == "brown fox"; })) << clipboardText().toStdString();
}

} // namespace
