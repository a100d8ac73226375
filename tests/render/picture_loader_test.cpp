// The loader's order around the selection: outwards both ways, the entry after first on a tie,
// across the ends of the list.
#include <gtest/gtest.h>

#include <string>

#include "render/picture_loader.h"

namespace {

struct RankCase {
    int count;
    int centre;
    const char* order;  // entries by rising rank
};

TEST(PictureLoadRank, OutwardsFromTheCentreAfterBeforeAndAroundTheEnds)
{
    const RankCase cases[] = {
        {6, 2, "231405"}, {6, 0, "015243"}, {6, 5, "504132"}, {7, 3, "3425160"}, {2, 1, "10"}, {3, 0, "012"},
    };
    for (const RankCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.count) + " entries, centre " + std::to_string(c.centre));
        std::string order(static_cast<size_t>(c.count), '?');
        for (int e = 0; e < c.count; e++) {
            int rank = picture_load_rank(e, c.centre, c.count);
            ASSERT_GE(rank, 0);
            ASSERT_LT(rank, c.count);
            order[static_cast<size_t>(rank)] = static_cast<char>('0' + e);
        }
        EXPECT_EQ(order, c.order);
    }
}

}  // namespace
