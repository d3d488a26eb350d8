#pragma once
// The application's identity and its per-user support directory. With the identity set,
// QStandardPaths::AppDataLocation ends in ".../Velkarion LPG/Korvila" on every platform.

#include <QString>

namespace korvila {

inline constexpr char organizationName[] = "Velkarion LPG";
inline constexpr char applicationName[] = "Korvila";

// Sets the organisation and application names of the running QCoreApplication (or of the one
// about to be created). Call once at start-up, before anything asks for a directory.
void setApplicationIdentity();

// The per-user application-support directory as the platform gives it (not created here).
QString applicationSupportDirectory();

} // namespace korvila
