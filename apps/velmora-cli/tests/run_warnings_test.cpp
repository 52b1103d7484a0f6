// The warning lines of run: open warnings all printed, later ones only when new.
#include <gtest/gtest.h>

#include <sstream>

#include "run_warnings.hpp"

namespace velmora::cli {
namespace {

TEST(RunWarnings, EachTextIsPrintedOnceAndListedWhereItFirstShows) {
    std::ostringstream err;
    WarningStream w(err);
    w.print_all({"note", "font 'A' is missing", "note"});  // open warnings: all, in order
    EXPECT_EQ(w.print_new({"font 'A' is missing"}), std::vector<std::string>{});  // command 1
    EXPECT_EQ(w.print_new({"font 'A' is missing", "font 'B' is missing", "font 'B' is missing"}),
              std::vector<std::string>{"font 'B' is missing"});  // command 2: B is new, once
    EXPECT_EQ(w.print_new({"font 'B' is missing"}), std::vector<std::string>{});  // after the last
    EXPECT_EQ(err.str(),
              "warning: note\nwarning: font 'A' is missing\nwarning: note\n"
              "warning: font 'B' is missing\n");
}

}  // namespace
}  // namespace velmora::cli
