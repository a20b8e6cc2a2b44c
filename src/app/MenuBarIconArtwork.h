#pragma once

// The status item's three pictures, 128 x 128 PNG images with transparency, as Base64 text.
namespace MenuBarIconArtwork {

extern const char* const idleBase64;
extern const char* const listeningBase64;
extern const char* const processingBase64;

} // namespace MenuBarIconArtwork
