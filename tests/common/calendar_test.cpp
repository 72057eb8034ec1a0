#include "common/calendar.h"

#include <gtest/gtest.h>

#include "support/zone_scope.h"

#include <cstdlib>
#include <ctime>
#include <string>

namespace cutloom::calendar {
namespace {

using testing::ZoneScope;

TEST(Calendar, LocalDatesFollowTheZone) {
  ZoneScope zone("Europe/Moscow");                               // UTC+3, no daylight saving
  EXPECT_EQ(format_date(local_date(1700000000)), "2023-11-15");  // 01:13 local
  EXPECT_EQ(format_date(local_date(1699995599)), "2023-11-14");  // 23:59:59 local
  EXPECT_EQ(local_hour(1700000000), 1);
  EXPECT_EQ(start_of_local_date({2023, 11, 15}), 1699995600);
  EXPECT_EQ(next_local_midnight(1699995599), 1699995600);
  EXPECT_EQ(next_local_midnight(1699995600), 1699995600 + 86400);
}

TEST(Calendar, DaylightSavingDaysHaveTheirLength) {
  ZoneScope zone("Europe/Berlin");
  // 2024-03-31 has 23 hours, 2024-10-27 has 25.
  EXPECT_EQ(start_of_local_date({2024, 4, 1}) - start_of_local_date({2024, 3, 31}), 23 * 3600);
  EXPECT_EQ(start_of_local_date({2024, 10, 28}) - start_of_local_date({2024, 10, 27}), 25 * 3600);
}

TEST(Calendar, ParsesOnlyRealDates) {
  EXPECT_EQ(parse_date("2024-02-29"), (LocalDate{2024, 2, 29}));
  EXPECT_FALSE(parse_date("2023-02-29"));
  EXPECT_FALSE(parse_date("2023-13-01"));
  EXPECT_FALSE(parse_date("2023-1-01"));
  EXPECT_FALSE(parse_date("2023-01-01 "));
  EXPECT_EQ(add_days({2023, 12, 31}, 1), (LocalDate{2024, 1, 1}));
  EXPECT_EQ(add_days({2024, 3, 1}, -1), (LocalDate{2024, 2, 29}));
}

TEST(Calendar, FormatsUtc) {
  EXPECT_EQ(format_utc(1700000000, "%Y%m%dT%H%M%S"), "20231114T221320");
}

}  // namespace
}  // namespace cutloom::calendar
