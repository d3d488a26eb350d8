#pragma once
// Whether the platform's accessibility setting asks applications to disable animations.
// Windows: SPI_GETCLIENTAREAANIMATION. Elsewhere a best effort from the desktop's setting
// (KDE's animation speed 0); false when nothing says so.

namespace korvila {

bool platformDisablesAnimations();

} // namespace korvila
