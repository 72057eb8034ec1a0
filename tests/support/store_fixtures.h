// Store fixtures for tests and benchmarks: a builder that makes a store file at any schema
// version (0 to 6) as an older program would have left it, with sessions, intervals,
// edits, projects and spans; and a generated year of work for the slow paths.
//
// A fixture that cannot be built is a fault of the test itself, so the builder stops the
// process with a message instead of returning errors. One builder per store file; not
// thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/sqlite.h"

namespace cutloom::testing {

// The instant every fixture row is written at unless told otherwise.
inline constexpr int64_t kFixtureNow = 1'700'000'000;

struct IntervalSpec {
  int64_t started_at = 0;
  int64_t ended_at = 0;
  int state = 1;  // 0 running, 1 active, 2 idle
};

struct SessionSpec {
  std::string application_id = "blender";
  int64_t started_at = 0;
  // The session's totals and checkpoint are those of its intervals (the checkpoint is the
  // start when it has none), as the tracker leaves them.
  std::vector<IntervalSpec> intervals{};
  bool open = false;
  std::string close_reason = "closed";
  std::string launch_source = "external";
  std::optional<std::string> project_id{};  // stored from version 2 on
};

class StoreBuilder {
 public:
  // Creates the file at `path` and runs the first `version` migration steps with their
  // bookkeeping, then seeds the catalog (from version 1). A store made this way has no
  // onboarding mark.
  StoreBuilder(const std::string& path, int version, int64_t now = kFixtureNow);

  database::Connection& connection() { return connection_; }
  int version() const { return version_; }

  int64_t add_session(const SessionSpec& session);
  // An edit of a session; the one added last counts.
  int64_t add_edit(int64_t session_id, std::optional<int64_t> trim_end, bool excluded = false);
  void add_project(const std::string& id, const std::string& name);
  // A project span (version 6); also raises the session's project revision, as the time
  // transfer does.
  void add_span(int64_t session_id, int64_t started_at, int64_t ended_at,
                std::optional<std::string> project_id);
  void exec(std::string_view sql);
  int64_t query_int64(std::string_view sql);

  // Closes the connection and leaves the file to the code under test.
  void close();

 private:
  database::Connection connection_;
  int version_;
};

// The rows of a query as text, one string per row with its columns joined by "|" (null
// as "null"); a query that fails gives one row "error: " and the store's text.
std::vector<std::string> query_rows(database::Connection& connection, std::string_view sql);

struct YearOfWork {
  int days = 0;
  int64_t first_day_start = 0;  // local midnight of the first working day
  int64_t last_day_start = 0;
  int64_t sessions = 0;
  int64_t intervals = 0;
};

// Fills a version-6 store with about 250 working days of 10 hours: four editors open all
// day, the front one switching every 90 seconds, some idle stretches and a few edits.
// About 220,000 interval rows, the same for the same seed; written in one transaction.
// `working_days` makes shorter or longer histories of the same kind (1000: four years).
YearOfWork build_year_of_work(database::Connection& connection, uint64_t seed,
                              int working_days = 250);

}  // namespace cutloom::testing
