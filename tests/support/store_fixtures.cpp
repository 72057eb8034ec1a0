/*
 * Builds stores by running the program's own migration batches and then inserting rows with plain
 * SQL. Almost every database call goes through must(), which unwraps the result or aborts the
 * process; query_rows() instead turns a failure into text that a test can compare. The
 * StoreBuilder constructor commits the schema before rows can be added, and the id that
 * add_session() returns is what add_edit() and add_span() take. build_year_of_work() works on a
 * connection of the caller's and wraps its inserts in a transaction of its own.
 */
#include "support/store_fixtures.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <type_traits>

#include "common/calendar.h"
#include "database/schema.h"
#include "database/store.h"

namespace cutloom::testing {
namespace {

using database::Connection;
using database::Statement;

[[noreturn]] void stop(std::string_view what, const std::string& message) {
  std::fprintf(stderr, "store fixture: %.*s: %s\n", static_cast<int>(what.size()), what.data(),
               message.c_str());
  std::abort();
}

// Takes a Status as well: for a void result the return is compiled out and only the check remains.
template <class T>
T must(Result<T> result, std::string_view what) {
  if (!result) stop(what, result.error());
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// The SQL text doubles as the label, so the abort message shows which statement was refused.
Statement prepare(Connection& connection, std::string_view sql) {
  return must(connection.prepare(sql), sql);
}

}  // namespace

StoreBuilder::StoreBuilder(const std::string& path, int version, int64_t now) : version_(version) {
  connection_ = must(Connection::open(path, database::store_open_flags()), "open");
  // The store's own pragmas, so that views and constraints behave as they do for the
  // program (untrusted schema: only innocuous functions inside views).
  must(connection_.exec("PRAGMA foreign_keys=ON; PRAGMA trusted_schema=OFF; "
                        "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;"),
       "pragmas");
  auto transaction = must(database::Transaction::begin(connection_), "begin");
  for (int step = 1; step <= version; ++step) {
    must(connection_.exec(database::migration_batch(step)), "migration batch");
    exec("INSERT INTO schema_migrations (version, applied_at) VALUES (" + std::to_string(step) +
         ", " + std::to_string(now) + ")");
    must(database::set_user_version(connection_, step), "user_version");
    if (step == 3) {
      must(database::set_pragma_int(connection_, "application_id", database::kApplicationIdTag),
           "application_id");
    }
  }
  // Seeding waits for the last step, so it meets the finished schema of the requested version.
  if (version >= 1) must(database::seed_catalog(connection_, now), "seed");
  must(transaction.commit(), "commit");
}

// Derives totals and checkpoint from the intervals, which may come in any order and are not
// checked for overlap. Example: active 1000 to 1060, idle 1060 to 1090 and running 1090 to 1100
// give total 100, active 60, idle 30 and checkpoint 1100; running time counts in the total alone.
int64_t StoreBuilder::add_session(const SessionSpec& session) {
  int64_t total = 0, active = 0, idle = 0;
  int64_t checkpoint = session.started_at;
  for (const IntervalSpec& interval : session.intervals) {
    const int64_t length = interval.ended_at - interval.started_at;
    total += length;
    if (interval.state == 1) active += length;
    if (interval.state == 2) idle += length;
    checkpoint = std::max(checkpoint, interval.ended_at);
  }
  // Below version 2 the statement has nine parameters, so the tenth bind must be skipped and a
  // project_id in the spec is dropped without a message.
  const bool with_project = version_ >= 2;
  Statement insert = prepare(
      connection_,
      with_project ? "INSERT INTO sessions (application_id, started_at, checkpoint_at, ended_at, "
                     "total_seconds, active_seconds, idle_seconds, launch_source, close_reason, "
                     "project_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"
                   : "INSERT INTO sessions (application_id, started_at, checkpoint_at, ended_at, "
                     "total_seconds, active_seconds, idle_seconds, launch_source, close_reason) "
                     "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  must(insert.bind(1, session.application_id), "bind");
  must(insert.bind(2, session.started_at), "bind");
  must(insert.bind(3, checkpoint), "bind");
  // An open session has null for both its end and its close reason, while its checkpoint still
  // follows the intervals.
  must(insert.bind(4, session.open ? std::nullopt : std::optional<int64_t>(checkpoint)), "bind");
  must(insert.bind(5, total), "bind");
  must(insert.bind(6, active), "bind");
  must(insert.bind(7, idle), "bind");
  must(insert.bind(8, session.launch_source), "bind");
  must(insert.bind(9,
                   session.open ? std::nullopt : std::optional<std::string>(session.close_reason)),
       "bind");
  if (with_project) must(insert.bind(10, session.project_id), "bind");
  must(insert.run(), "insert session");
  // Read before the interval inserts, which would replace the last row id with their own.
  const int64_t id = connection_.last_insert_rowid();

  Statement interval_insert =
      prepare(connection_,
              "INSERT INTO session_intervals (session_id, started_at, ended_at, state) "
              "VALUES (?1, ?2, ?3, ?4)");
  for (const IntervalSpec& interval : session.intervals) {
    must(interval_insert.bind(1, id), "bind");
    must(interval_insert.bind(2, interval.started_at), "bind");
    must(interval_insert.bind(3, interval.ended_at), "bind");
    must(interval_insert.bind(4, int64_t{interval.state}), "bind");
    must(interval_insert.run(), "insert interval");
    // SQLite rejects new bindings on a statement that has been stepped and not reset.
    interval_insert.reset();
  }
  return id;
}

// Adds a row and leaves earlier edits in place. As the last one counts, an edit with no trim_end
// and excluded false undoes those before it.
int64_t StoreBuilder::add_edit(int64_t session_id, std::optional<int64_t> trim_end, bool excluded) {
  Statement insert =
      prepare(connection_,
              "INSERT INTO session_edits (session_id, trim_end, excluded) VALUES (?1, ?2, ?3)");
  must(insert.bind(1, session_id), "bind");
  must(insert.bind(2, trim_end), "bind");
  must(insert.bind(3, int64_t{excluded}), "bind");
  must(insert.run(), "insert edit");
  return connection_.last_insert_rowid();
}

void StoreBuilder::add_project(const std::string& id, const std::string& name) {
  Statement insert = prepare(connection_, "INSERT INTO projects (id, name) VALUES (?1, ?2)");
  must(insert.bind(1, id), "bind");
  must(insert.bind(2, name), "bind");
  must(insert.run(), "insert project");
}

void StoreBuilder::add_span(int64_t session_id, int64_t started_at, int64_t ended_at,
                            std::optional<std::string> project_id) {
  Statement insert =
      prepare(connection_,
              "INSERT INTO session_project_spans (session_id, started_at, ended_at, project_id) "
              "VALUES (?1, ?2, ?3, ?4)");
  must(insert.bind(1, session_id), "bind");
  must(insert.bind(2, started_at), "bind");
  must(insert.bind(3, ended_at), "bind");
  must(insert.bind(4, project_id), "bind");
  must(insert.run(), "insert span");
  // Raised once per span: a session given three spans ends three revisions higher.
  exec("UPDATE sessions SET project_revision = project_revision + 1 WHERE id = " +
       std::to_string(session_id));
}

void StoreBuilder::exec(std::string_view sql) { must(connection_.exec(sql), sql); }

int64_t StoreBuilder::query_int64(std::string_view sql) {
  return must(connection_.query_int64(sql), sql);
}

// The builder's other database methods need an open connection, so none of them may be called
// after this.
void StoreBuilder::close() { connection_ = Connection(); }

// A failure partway discards the rows read so far, leaving just the error row. A query without
// matches gives an empty list, and a row of 7, null and a gives "7|null|a".
std::vector<std::string> query_rows(Connection& connection, std::string_view sql) {
  auto statement = connection.prepare(sql);
  if (!statement) return {"error: " + statement.error()};
  std::vector<std::string> rows;
  for (;;) {
    auto row = statement->step();
    if (!row) return {"error: " + row.error()};
    if (!*row) return rows;
    std::string line;
    for (int i = 0; i < statement->column_count(); ++i) {
      if (i > 0) line += "|";
      line += statement->column_optional_text(i).value_or("null");
    }
    rows.push_back(std::move(line));
  }
}

YearOfWork build_year_of_work(Connection& connection, uint64_t seed, int working_days) {
  static constexpr std::array<const char*, 4> kEditors = {"blender", "davinci_resolve",
                                                          "adobe_after_effects", "photoshop"};
  static constexpr int64_t kSlot = 90;
  static constexpr int64_t kDayLength = 10 * 3600;
  // 36000 / 90 = 400 slots a day.
  static constexpr int64_t kSlots = kDayLength / kSlot;

  // The generator's sequence is fixed by the C++ standard, while the library's distributions may
  // differ between implementations; hence the plain remainders below. Adding, removing or
  // reordering a draw changes all the data that follows it.
  std::mt19937_64 random(seed);
  YearOfWork year;
  auto transaction = must(database::Transaction::begin(connection), "begin");
  // ?3 is used twice: these sessions are closed, so checkpoint and end are the same instant.
  Statement session_insert =
      prepare(connection,
              "INSERT INTO sessions (application_id, started_at, checkpoint_at, ended_at, "
              "total_seconds, active_seconds, idle_seconds, launch_source, close_reason) "
              "VALUES (?1, ?2, ?3, ?3, ?4, ?5, ?6, 'external', 'closed')");
  Statement interval_insert =
      prepare(connection,
              "INSERT INTO session_intervals (session_id, started_at, ended_at, state) "
              "VALUES (?1, ?2, ?3, ?4)");
  Statement edit_insert = prepare(
      connection, "INSERT INTO session_edits (session_id, trim_end, excluded) VALUES (?1, ?2, ?3)");

  // 2025-01-06 is a Monday; weekends are skipped.
  calendar::LocalDate date{2025, 1, 6};
  // 0 is Monday, so 5 and 6 are the weekend. It must advance together with the date, also on the
  // days that are skipped.
  int weekday = 0;
  while (year.days < working_days) {
    if (weekday < 5) {
      // Built on local midnight, so the stored instants depend on the process's time zone as well
      // as on the seed.
      const int64_t start = calendar::start_of_local_date(date) + 9 * 3600;
      if (year.days == 0) year.first_day_start = calendar::start_of_local_date(date);
      year.last_day_start = calendar::start_of_local_date(date);

      // The state of every editor in every slot: the front one is active (or idle now
      // and then), the others only running.
      std::array<std::vector<int>, kEditors.size()> states;
      size_t front = random() % kEditors.size();
      for (int64_t slot = 0; slot < kSlots; ++slot) {
        // The step is 1 to 3 modulo 4, never 0, so the front editor changes at every slot: from 2,
        // a draw of 1 gives (2 + 1 + 1) % 4 = 0. Each of the 399 switches ends one interval in two
        // editors, which makes 4 + 2 * 399 = 802 intervals a day.
        if (slot > 0) front = (front + 1 + random() % (kEditors.size() - 1)) % kEditors.size();
        const bool idle = random() % 20 == 0;
        for (size_t editor = 0; editor < kEditors.size(); ++editor) {
          states[editor].push_back(editor == front ? (idle ? 2 : 1) : 0);
        }
      }
      for (size_t editor = 0; editor < kEditors.size(); ++editor) {
        // One editor is in front in each slot, so active and idle time of the day's four sessions
        // add up to 36000 seconds.
        int64_t active = 0, idle = 0;
        for (const int state : states[editor]) {
          if (state == 1) active += kSlot;
          if (state == 2) idle += kSlot;
        }
        must(session_insert.bind(1, kEditors[editor]), "bind");
        must(session_insert.bind(2, start), "bind");
        must(session_insert.bind(3, start + kDayLength), "bind");
        must(session_insert.bind(4, kDayLength), "bind");
        must(session_insert.bind(5, active), "bind");
        must(session_insert.bind(6, idle), "bind");
        must(session_insert.run(), "insert session");
        session_insert.reset();
        const int64_t session_id = connection.last_insert_rowid();
        ++year.sessions;

        // Neighbouring slots of the same state make one interval, as the tracker
        // extends the open interval while the state holds.
        int64_t piece_start = 0;
        // Runs one past the last slot to close the final piece; the end test comes first so that
        // states is not read out of range. States 0, 0, 1, 0 give running from 0 to 180 seconds,
        // then active from 180 to 270.
        for (int64_t slot = 1; slot <= kSlots; ++slot) {
          const bool ends = slot == kSlots || states[editor][slot] != states[editor][slot - 1];
          if (!ends) continue;
          must(interval_insert.bind(1, session_id), "bind");
          must(interval_insert.bind(2, start + piece_start * kSlot), "bind");
          must(interval_insert.bind(3, start + slot * kSlot), "bind");
          must(interval_insert.bind(4, int64_t{states[editor][slot - 1]}), "bind");
          must(interval_insert.run(), "insert interval");
          interval_insert.reset();
          ++year.intervals;
          piece_start = slot;
        }

        // A few sessions were corrected afterwards: trimmed or excluded.
        const auto edit = random() % 100;
        // About two sessions in a hundred: 0 trims at half the day, five hours after the start,
        // and 1 excludes the session.
        if (edit < 2) {
          must(edit_insert.bind(1, session_id), "bind");
          if (edit == 0) {
            must(edit_insert.bind(2, start + kDayLength / 2), "bind");
            must(edit_insert.bind(3, int64_t{0}), "bind");
          } else {
            // Bindings survive a reset in SQLite, so without this the trim time of an earlier edit
            // could be stored again.
            must(edit_insert.bind_null(2), "bind");
            must(edit_insert.bind(3, int64_t{1}), "bind");
          }
          must(edit_insert.run(), "insert edit");
          edit_insert.reset();
        }
      }
      ++year.days;
    }
    date = calendar::add_days(date, 1);
    weekday = (weekday + 1) % 7;
  }
  must(transaction.commit(), "commit");
  return year;
}

}  // namespace cutloom::testing
