#pragma once

// The application-wide look, chosen once per launch: a monochrome dark or light palette on
// every window (and the colour the status icon's templates are drawn in).
namespace ApplicationAppearance {

void apply(bool dark);

} // namespace ApplicationAppearance
