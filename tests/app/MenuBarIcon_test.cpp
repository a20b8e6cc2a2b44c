// The status item's pictures: the stored artwork and the frames made from it.
#include "app/MenuBarIcon.h"

#include <QGuiApplication>
#include <QPalette>

#include <gtest/gtest.h>

namespace {

// The square, in pixels, that holds every drawn pixel of the image.
int drawnWidth(const QImage& image)
{
    // Starting values for an image with no drawn pixel: left stays at the width and right at -1,
    // so a blank image 18 pixels wide gives -18 instead of a believable width.
    int left = image.width(), right = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) > 8) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    // Both ends count: columns 3 to 14 give 14 - 3 + 1 = 12.
    return right - left + 1;
}

TEST(MenuBarIconTest, TheThreeArtworksAre128SquareWithTransparency)
{
    for (auto which : {MenuBarIcon::Artwork::idle, MenuBarIcon::Artwork::listening, MenuBarIcon::Artwork::processing}) {
        const QImage art = MenuBarIcon::artwork(which);
        ASSERT_FALSE(art.isNull());
        EXPECT_EQ(art.size(), QSize(128, 128));
        EXPECT_TRUE(art.hasAlphaChannel());
        EXPECT_EQ(qAlpha(art.pixel(0, 0)), 0);
    }
}

TEST(MenuBarIconTest, TextThatIsNotBase64OrNotAnImageDecodesToNothing)
{
    EXPECT_TRUE(MenuBarIcon::decodeArtwork("not base64 at all!").isNull());
    // Valid base64 whose bytes are no picture, so this text gets through the first step and has to
    // be turned down by the second.
    EXPECT_TRUE(MenuBarIcon::decodeArtwork("aGVsbG8gd29ybGQ=").isNull()); // "hello world"
    EXPECT_TRUE(MenuBarIcon::decodeArtwork("").isNull());
}

TEST(MenuBarIconTest, EachStateHasItsIconAsAnEighteenPointTemplate)
{
    const QImage idle = MenuBarIcon::image(WidgetState::idle());
    ASSERT_FALSE(idle.isNull());
    // Measured in points, that is pixels divided by the device pixel ratio, so a 36 pixel image
    // with ratio 2 passes too.
    EXPECT_EQ(idle.deviceIndependentSize(), QSizeF(18, 18));
    EXPECT_EQ(idle.text("Description"), "vantu dictate");
    EXPECT_EQ(MenuBarIcon::image(WidgetState::result("x", false)), idle);
    EXPECT_EQ(MenuBarIcon::image(WidgetState::permissionNeeded()), idle);
    EXPECT_NE(MenuBarIcon::image(WidgetState::listening()), idle);
    EXPECT_NE(MenuBarIcon::image(WidgetState::processing()), MenuBarIcon::image(WidgetState::listening()));
}

TEST(MenuBarIconTest, FramesGrowFromTheSmallestScaleToFullSize)
{
    const QList<QImage>& listening = MenuBarIcon::listeningFrames();
    const QList<QImage>& processing = MenuBarIcon::processingFrames();
    ASSERT_EQ(listening.size(), 12);
    ASSERT_EQ(processing.size(), 12);
    const int full = drawnWidth(MenuBarIcon::image(WidgetState::listening()));
    EXPECT_EQ(drawnWidth(listening[11]), full);
    EXPECT_NEAR(drawnWidth(listening[0]), full * 0.78, 1.5);
    EXPECT_NEAR(drawnWidth(processing[0]), full * 0.86, 1.5);
    // Equal neighbours are allowed, since widths are whole pixels and a small step in scale may
    // not add one.
    for (int i = 1; i < 12; ++i)
        EXPECT_GE(drawnWidth(listening[i]), drawnWidth(listening[i - 1]));
    // Compares addresses, so the function must hand out one lasting list, not an equal copy.
    EXPECT_EQ(&MenuBarIcon::listeningFrames(), &listening) << "made once";
    EXPECT_TRUE(MenuBarIcon::makeFrames(QImage(), 0.5, 1).isEmpty());
}

TEST(MenuBarIconTest, TemplatesAreDrawnInTheTextColourOfThePalette)
{
    // The palette belongs to the whole application. The checks here are EXPECT, which carry on
    // after a failure, so the last line still puts it back for later tests.
    const QPalette original = QGuiApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    dark.setColor(QPalette::WindowText, Qt::white);
    QGuiApplication::setPalette(dark);
    EXPECT_EQ(MenuBarIcon::templateColor(), QColor(Qt::white));
    const QImage onDark = MenuBarIcon::image(WidgetState::processing());
    const QRgb centre = onDark.pixel(onDark.width() / 2 - 6, onDark.height() / 2 + 8); // inside the disc
    EXPECT_GT(qAlpha(centre), 200);
    // In premultiplied pixels white has red equal to its alpha, such as 220 and 220, where black
    // would have red 0.
    EXPECT_EQ(qRed(centre), qAlpha(centre));

    QPalette light = original;
    light.setColor(QPalette::Window, QColor(240, 240, 240));
    QGuiApplication::setPalette(light);
    EXPECT_EQ(MenuBarIcon::templateColor(), QColor(Qt::black));
    QGuiApplication::setPalette(original);
}

} // namespace
