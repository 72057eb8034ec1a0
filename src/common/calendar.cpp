/*
 * Converts between Unix seconds and local calendar dates. The C library supplies the step from
 * instant to local date; the way back, start_of_local_date, searches for the instant by asking
 * local_date repeatedly. Date arithmetic runs on day numbers counted from 1970-01-01 and involves
 * no time zone.
 */
#include "common/calendar.h"

#include <ctime>

#include <fmt/format.h>

namespace cutloom::calendar {
namespace {

std::tm local_tm(int64_t unix_seconds) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  localtime_r(&t, &tm);
  return tm;
}

bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap(year) ? 29 : kDays[month - 1];
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t days_from_civil(int y, int m, int d) {
  // Years are counted from March here, so January and February belong to the year before and a
  // leap day comes last.
  y -= m <= 2;
  // Subtracting 399 makes the division round down for negative years too.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the March-based year: 1 March gives 0, 1 January (1530 + 2) / 5 = 306.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146097 days. For 1970-01-01 the sum is 4 * 146097 + 135080 = 719468,
  // which gives day 0.
  return era * 146097 + doe - 719468;
}

LocalDate civil_from_days(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Takes the leap days out before dividing. The era's last day, 146096, gives 145999 / 365 = 399,
  // where a plain division would give 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  return {static_cast<int>(y + (m <= 2)), m, d};
}

}  // namespace

LocalDate local_date(int64_t unix_seconds) {
  std::tm tm = local_tm(unix_seconds);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday};
}

std::string format_date(const LocalDate& date) {
  return fmt::format("{:04}-{:02}-{:02}", date.year, date.month, date.day);
}

std::optional<LocalDate> parse_date(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  auto digits = [&](std::size_t from, std::size_t count) -> std::optional<int> {
    int value = 0;
    for (std::size_t i = from; i < from + count; ++i) {
      if (text[i] < '0' || text[i] > '9') return std::nullopt;
      value = value * 10 + (text[i] - '0');
    }
    return value;
  };
  auto y = digits(0, 4), m = digits(5, 2), d = digits(8, 2);
  // The month is checked before days_in_month uses it as an index. 2023-02-29 fails on the last
  // test.
  if (!y || !m || !d || *m < 1 || *m > 12 || *d < 1 || *d > days_in_month(*y, *m)) {
    return std::nullopt;
  }
  return LocalDate{*y, *m, *d};
}

int64_t start_of_local_date(const LocalDate& date) {
  // Search from a UTC estimate: the local midnight lies within a day of it. Stepping by
  // the zone's offset handles zones whose midnight is skipped by a clock change.
  const int64_t utc_midnight = days_from_civil(date.year, date.month, date.day) * 86400;
  int64_t low = utc_midnight - 2 * 86400;
  int64_t high = utc_midnight + 2 * 86400;
  // Binary search for the first instant whose local date is >= date.
  while (low < high) {
    const int64_t mid = low + (high - low) / 2;
    if (local_date(mid) < date) {
      low = mid + 1;
    } else {
      // mid may itself be the first instant of the date, so it stays in the range.
      high = mid;
    }
  }
  return low;
}

int64_t next_local_midnight(int64_t unix_seconds) {
  // Goes through the date instead of adding 86400 seconds, because a clock change makes a local
  // day shorter or longer.
  return start_of_local_date(add_days(local_date(unix_seconds), 1));
}

int local_hour(int64_t unix_seconds) { return local_tm(unix_seconds).tm_hour; }

LocalDate add_days(const LocalDate& date, int days) {
  return civil_from_days(days_from_civil(date.year, date.month, date.day) + days);
}

std::string format_utc(int64_t unix_seconds, const char* pattern) {
  std::time_t t = static_cast<std::time_t>(unix_seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buffer[128];
  // strftime returns 0 when the text does not fit the buffer, so the result is then empty.
  std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &tm);
  return std::string(buffer, n);
}

}  // namespace cutloom::calendar
