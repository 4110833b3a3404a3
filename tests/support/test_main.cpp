// Test main: the tests use the appliance's real paths, so they run only
// inside the appliance sandbox (listing them is harmless anywhere).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "appliance.h"

int main(int argc, char **argv) {
    testing::InitGoogleTest(&argc, argv);
    if (!testing::GTEST_FLAG(list_tests) && !vorn::test::InSandbox()) {
        std::fprintf(stderr,
                     "%s: refusing to run outside the appliance sandbox; run it through "
                     "appliance-sandbox (ctest does)\n",
                     argv[0]);
        return 1;
    }
    return RUN_ALL_TESTS();
}
