#pragma once
// Shared checks of the vault fuzz targets: a refusal must carry one of the expected codes, and
// anything else (another code, another exception, a crash) is a finding.

#include "vault/VaultFailure.h"

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string_view>

namespace korvila::fuzz {

inline void expectCode(const VaultFailure& f, std::initializer_list<std::string_view> allowed)
{
    for (const auto code : allowed) {
        if (f.code() == code) {
            return;
        }
    }
    std::fprintf(stderr, "unexpected code %s\n", f.code().c_str());
    std::abort();
}

inline void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "%s\n", what);
        std::abort();
    }
}

} // namespace korvila::fuzz
