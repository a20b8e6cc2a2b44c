#pragma once

#include "app/WidgetState.h"

#include <QColor>
#include <QImage>
#include <QList>

// The status item's pictures: a microphone in a ring at rest, a microphone cut out of a disc
// while listening, a waveform cut out of a disc while processing, and the animation frames of
// the last two. The artwork is 128 x 128 with transparency, carried in the program as Base64
// text of PNG images (MenuBarIconArtwork); every image made here is 18 x 18 device-independent
// pixels, its artwork's alpha filled with the colour that stands out on the desktop's panel.
namespace MenuBarIcon {

inline constexpr int frameCount = 12;
// Side of every image in device-independent pixels, and the device pixels per one of them.
inline constexpr int pointSize = 18;
inline constexpr qreal devicePixelRatio = 2.0;

enum class Artwork { idle, listening, processing };

// The 128 x 128 artwork as stored; a null image when it is missing or not an image.
QImage artwork(Artwork which);
// Base64 text of a PNG image as an image; a null image when the text is not Base64 or the
// data is not an image.
QImage decodeArtwork(const char* base64);

// The icon for a state: idle (also result and permission card), listening or processing.
// A null image when the artwork cannot be read.
QImage image(const WidgetState& state);

// 12 frames of the image at scales from minScale (frame 0) to maxScale (frame 11), each
// centred in the 18 x 18 square. Empty when the image is null.
QList<QImage> makeFrames(const QImage& image, double minScale, double maxScale);

// The listening icon at 0.78 to 1.0, the processing icon at 0.86 to 1.0: made on first use
// and again only when the template colour has changed since.
const QList<QImage>& listeningFrames();
const QList<QImage>& processingFrames();

// The colour template images are drawn in: white on a dark desktop palette, black on a light
// one (DesktopPalette), whatever the application's own appearance.
QColor templateColor();

} // namespace MenuBarIcon
