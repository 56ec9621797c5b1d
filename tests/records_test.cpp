#include "driver/records.h"

#include <gtest/gtest.h>

TEST(Records, PlaceholderBuilds) { SUCCEED(); }
