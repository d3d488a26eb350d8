#pragma once
// The program's main: identity, toolkit, theme, the platform's secure store, and the bootstrap
// window until the window is closed. `started` runs once the window is shown (the start-up
// probe uses it to time the first drawing of the sign-in screen).

#include <functional>

namespace korvila {

class KorvilaBootstrap;

int korvilaMain(int argc, char** argv, const std::function<void(KorvilaBootstrap&)>& started = {});

} // namespace korvila
