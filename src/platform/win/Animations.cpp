/*
 * Reads the system's client-area animation flag; only a successful read that says off returns
 * true.
 */
#include "platform/win/Animations.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

namespace korvila::win {

bool systemDisablesAnimations()
{
    BOOL enabled = TRUE;
    if (!SystemParametersInfoW(SPI_GETCLIENTAREAANIMATION, 0, &enabled, 0)) {
        return false;
    }
    return enabled == FALSE;
}

} // namespace korvila::win
