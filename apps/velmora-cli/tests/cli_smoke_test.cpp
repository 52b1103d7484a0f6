// Runs the built program once to show the test harness reaches it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(CliSmoke, ProgramRuns) {
    std::string cmd = std::string(VELMORA_CLI_PATH) + " > /dev/null";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}
