// One themed QApplication for every widget test of this program.
#include "GuiTest.h"
#include "ui/KorvilaTheme.h"

#include <gtest/gtest.h>

namespace {

class ApplicationEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { korvila::korvilaTheme(korvila::test::ensureApplication()); }
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new ApplicationEnvironment);

} // namespace
