/*
 * Static initialization registers the Qt environment before any test runs.
 */
#include "tests/ui/QtTestEnvironment.h"

// GoogleTest owns and deletes the environment.
static ::testing::Environment* const qtEnvironment =
    ::testing::AddGlobalTestEnvironment(new tilora::test::TQtEnvironment);
