/*
 * Draws the status icon from embedded base64 PNGs, as a still image for a state or as a run of
 * frames growing in scale. The artwork is decoded, drawn centred into a square and then
 * recoloured, so only its alpha matters. The colour follows the desktop's palette, and the cached
 * frames are made again when it changes. Artwork that can't be decoded travels on as a null image
 * or an empty list.
 */
#include "app/MenuBarIcon.h"

#include "app/DesktopPalette.h"
#include "app/MenuBarIconArtwork.h"

#include <QByteArray>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <cmath>

namespace MenuBarIcon {
namespace {

const char* base64Text(Artwork which)
{
    switch (which) {
    case Artwork::idle:
        return MenuBarIconArtwork::idleBase64;
    case Artwork::listening:
        return MenuBarIconArtwork::listeningBase64;
    case Artwork::processing:
        return MenuBarIconArtwork::processingBase64;
    }
    return "";
}

// The artwork drawn into the 18 x 18 square at scale k, centred, in the template colour.
QImage scaled(const QImage& source, double scale)
{
    const int pixels = static_cast<int>(pointSize * devicePixelRatio);
    QImage frame(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
    frame.fill(Qt::transparent);
    {
        QPainter painter(&frame);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        // At 36 pixels and scale 0.5 the side is 18 and the origin 9, which leaves an equal margin
        // all round.
        const qreal side = pixels * scale;
        const qreal origin = (pixels - side) / 2;
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.drawImage(QRectF(origin, origin, side, side), source);
        // Template: the artwork's alpha is the shape; the colour is the panel's text colour.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(frame.rect(), templateColor());
    }
    // Set only after painting: set earlier, it would make the painter count in points, and the
    // pixel sizes above would come out too large.
    frame.setDevicePixelRatio(devicePixelRatio);
    frame.setText(QStringLiteral("Description"), QStringLiteral("vantu dictate"));
    return frame;
}

} // namespace

QImage artwork(Artwork which) { return decodeArtwork(base64Text(which)); }

QImage decodeArtwork(const char* base64)
{
    // Strict decoding: a character outside base64 gives no data and so a null image, rather than
    // being skipped.
    const auto png = QByteArray::fromBase64Encoding(QByteArray(base64), QByteArray::AbortOnBase64DecodingErrors);
    if (!png)
        return {};
    const QImage image = QImage::fromData(*png, "PNG");
    if (image.isNull())
        return {};
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage image(const WidgetState& state)
{
    Artwork which = Artwork::idle;
    if (state.isListening())
        which = Artwork::listening;
    else if (state.isProcessing())
        which = Artwork::processing;
    const QImage source = artwork(which);
    if (source.isNull())
        return {};
    return scaled(source, 1.0);
}

QList<QImage> makeFrames(const QImage& image, double minScale, double maxScale)
{
    QList<QImage> frames;
    if (image.isNull())
        return frames;
    // Spaces the scales evenly with both ends included, which needs a frameCount above 1. With 5
    // frames, 0.78 to 1.0 would give 0.78, 0.835, 0.89, 0.945 and 1.0.
    for (int n = 0; n < frameCount; ++n)
        frames << scaled(image, minScale + (maxScale - minScale) * n / (frameCount - 1));
    return frames;
}

namespace {
struct FrameCache {
    QColor color;
    QList<QImage> frames;
};

// Only the colour is compared, not the artwork or the scales, so each cache must serve one fixed
// set of them. The returned reference points into the cache, and a later call after a colour
// change replaces the list behind it.
const QList<QImage>& cachedFrames(FrameCache& cache, Artwork which, double minScale, double maxScale)
{
    const QColor color = templateColor();
    if (cache.frames.isEmpty() || cache.color != color) {
        cache.color = color;
        cache.frames = makeFrames(artwork(which), minScale, maxScale);
    }
    return cache.frames;
}
} // namespace

const QList<QImage>& listeningFrames()
{
    static FrameCache cache;
    return cachedFrames(cache, Artwork::listening, 0.78, 1.0);
}

const QList<QImage>& processingFrames()
{
    static FrameCache cache;
    return cachedFrames(cache, Artwork::processing, 0.86, 1.0);
}

QColor templateColor()
{
    const QPalette palette = DesktopPalette::shared().current();
    // A window colour of grey 32 of 255 has lightness 0.125, so the icon is white; at exactly 0.5
    // or above it is black.
    const bool darkPanel = palette.color(QPalette::Window).lightnessF() < 0.5;
    return darkPanel ? QColor(Qt::white) : QColor(Qt::black);
}

} // namespace MenuBarIcon
