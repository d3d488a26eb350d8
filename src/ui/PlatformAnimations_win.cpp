#include "platform/win/Animations.h"
#include "ui/PlatformAnimations.h"

namespace korvila {

bool platformDisablesAnimations()
{
    // "Show animations in Windows" (Ease of Access); when the query fails, animate.
    return win::systemDisablesAnimations();
}

} // namespace korvila
