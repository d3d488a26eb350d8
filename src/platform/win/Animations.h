#pragma once
// Whether the user switched off "Show animations in Windows" (SPI_GETCLIENTAREAANIMATION). False
// when the setting cannot be read: the application then animates.

namespace korvila::win {

bool systemDisablesAnimations();

} // namespace korvila::win
