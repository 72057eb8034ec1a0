// Local calendar days: the machine's time zone applied to Unix seconds.
//
// Days in the store and the reports are local calendar days (SQLite's 'localtime'
// modifier uses the same zone rules through localtime_r). Thread-safe: only the
// reentrant C library calls are used.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cutloom::calendar {

struct LocalDate {
  int year = 1970;
  int month = 1;  // 1..12
  int day = 1;    // 1..31
  friend bool operator==(const LocalDate&, const LocalDate&) = default;
  friend auto operator<=>(const LocalDate&, const LocalDate&) = default;
};

// The local date of an instant.
LocalDate local_date(int64_t unix_seconds);

// "YYYY-MM-DD" of a date.
std::string format_date(const LocalDate& date);

// Parses "YYYY-MM-DD" (a real calendar date); nothing otherwise.
std::optional<LocalDate> parse_date(std::string_view text);

// The first instant of a local date (its local midnight; where midnight does not exist
// because of a clock change, the first instant that belongs to the date).
int64_t start_of_local_date(const LocalDate& date);

// The first instant after `unix_seconds` that lies on the next local date.
int64_t next_local_midnight(int64_t unix_seconds);

// The local hour (0..23) of an instant.
int local_hour(int64_t unix_seconds);

// The date `days` after (or before) a date.
LocalDate add_days(const LocalDate& date, int days);

// strftime over the UTC broken-down time of an instant.
std::string format_utc(int64_t unix_seconds, const char* pattern);

}  // namespace cutloom::calendar
