#include "ui/PlatformAnimations.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace korvila {

bool platformDisablesAnimations()
{
    // "Show animations in Windows" (Ease of Access); when the query fails, animate.
    BOOL enabled = TRUE;
    if (!SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &enabled, 0)) {
        return false;
    }
    return enabled == FALSE;
}

} // namespace korvila
