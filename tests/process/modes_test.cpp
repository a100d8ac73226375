#include <gtest/gtest.h>

#include "process.h"
#include "tmpdir.h"

namespace {

TEST(Modes, VersionPrintsAndExits)
{
    ProcessResult r = run_gridlaunch({"--version", "--bogus"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "1.0.7\n");
    EXPECT_EQ(r.err, "");
}

}  // namespace
