#include "overview/overview.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "common/calendar.h"
#include "json/writer.h"
#include "projects/active_project.h"
#include "projects/report.h"
#include "session_projects/session_projects.h"
#include "support/store_fixtures.h"
#include "support/zone_scope.h"
#include "tracker/session_edits.h"
#include "tracker/tracker_harness.h"

namespace cutloom::projects {
namespace {

using testing::TrackerHarness;

std::vector<std::string> daily_rows(const std::vector<database::DailyStatistic>& rows) {
  std::vector<std::string> out;
  for (const auto& r : rows) {
    out.push_back(fmt::format("{}|{}|{}|{}|{}", r.date, r.application_id, r.total_seconds,
                              r.active_seconds, r.idle_seconds));
  }
  return out;
}

std::vector<std::string> totals_rows(std::vector<AppTotals> totals) {
  std::vector<std::string> out;
  for (const auto& t : totals) {
    out.push_back(fmt::format("{}|{}|{}|{}|{}|{}|{}|{}", t.app_id, t.name, t.category_id,
                              t.total_seconds, t.active_seconds, t.idle_seconds, t.sessions_count,
                              t.last_launch ? std::to_string(*t.last_launch) : "null"));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The figures as the store's views give them, for comparison.
struct ViewFigures {
  explicit ViewFigures(database::Connection& db)
      : daily(testing::query_rows(db,
                                  "SELECT date, application_id, total_seconds, active_seconds, "
                                  "idle_seconds FROM daily_statistics ORDER BY date, "
                                  "application_id")),
        totals(testing::query_rows(
            db,
            "SELECT a.id, a.name, a.category_id, "
            "(SELECT COALESCE(SUM(total_seconds), 0) FROM reported_sessions r "
            " WHERE r.application_id = a.id AND r.excluded = 0), "
            "(SELECT COALESCE(SUM(active_seconds), 0) FROM reported_sessions r "
            " WHERE r.application_id = a.id AND r.excluded = 0), "
            "(SELECT COALESCE(SUM(idle_seconds), 0) FROM reported_sessions r "
            " WHERE r.application_id = a.id AND r.excluded = 0), "
            "(SELECT COUNT(*) FROM reported_sessions r "
            " WHERE r.application_id = a.id AND r.excluded = 0), "
            "CASE WHEN a.last_manual_launch IS NULL AND l.launched IS NULL THEN 'null' "
            "ELSE MAX(COALESCE(a.last_manual_launch, 0), COALESCE(l.launched, 0)) END "
            "FROM applications a LEFT JOIN (SELECT application_id, MAX(launched_at) AS launched "
            "FROM launch_history WHERE source != 'resumed' GROUP BY application_id) l "
            "ON l.application_id = a.id "
            "WHERE a.in_library = 1 OR EXISTS (SELECT 1 FROM reported_sessions r "
            "WHERE r.application_id = a.id AND r.excluded = 0) ORDER BY a.id")) {}
  std::vector<std::string> daily;
  std::vector<std::string> totals;
};

class OverviewTimeline : public ::testing::Test {
 protected:
  // 2023-10-28 23:50 in Berlin, the night summer time ends.
  static constexpr int64_t kStart = 1698529800;

  OverviewTimeline() : zone("Europe/Berlin"), h(kStart) {
    h.exec(
        "INSERT INTO projects (id, name, due_date, time_budget_minutes) VALUES "
        "('A', 'Alpha', '2023-10-30', 600), ('B', 'Beta', '2023-11-30', 60)");
    h.exec(
        "INSERT INTO projects (id, name, due_date, hourly_rate_minor, money_budget_minor) "
        "VALUES ('C', 'Gamma', '2023-10-01', 3600, 100)");
    // Three older days of Blender work under A, one session a day.
    for (int day = 1; day <= 3; ++day) {
      const int64_t start = kStart - day * 86400 - 7200;
      old_sessions.push_back(add_session(
          "blender", start, "A", {{start, start + 1800, 1}, {start + 1800, start + 2400, 2}}));
    }
    h.exec(
        "INSERT INTO launch_history (session_id, application_id, launched_at, source) VALUES "
        "(1, 'blender', 5, 'launcher'), (2, 'blender', 9, 'resumed')");
    h.exec("UPDATE applications SET in_library = 1 WHERE id = 'adobe_photoshop'");
  }

  int64_t add_session(const std::string& app, int64_t start, const std::string& project,
                      const std::vector<testing::IntervalSpec>& intervals) {
    int64_t active = 0, idle = 0, end = start;
    for (const auto& i : intervals) {
      if (i.state == 1) active += i.ended_at - i.started_at;
      if (i.state == 2) idle += i.ended_at - i.started_at;
      end = i.ended_at;
    }
    h.exec(
        fmt::format("INSERT INTO sessions (application_id, started_at, checkpoint_at, ended_at, "
                    "total_seconds, active_seconds, idle_seconds, launch_source, close_reason, "
                    "project_id) VALUES ('{}', {}, {}, {}, {}, {}, {}, 'external', 'closed', "
                    "'{}')",
                    app, start, end, end, end - start, active, idle, project));
    const int64_t id = h.db().last_insert_rowid();
    for (const auto& i : intervals) {
      h.exec(
          fmt::format("INSERT INTO session_intervals (session_id, started_at, ended_at, state) "
                      "VALUES ({}, {}, {}, {})",
                      id, i.started_at, i.ended_at, i.state));
    }
    return id;
  }

  void check(const std::string& step) {
    SCOPED_TRACE(step);
    auto overview = build_overview(h.t(), cache, {});
    ASSERT_TRUE(overview.has_value()) << overview.error();
    const ViewFigures view(h.db());
    // The days after today exist only when the clock was set back; the overview answers
    // as of today, and so leaves them out.
    const int64_t today_end = calendar::next_local_midnight(h.clock.unix_seconds());
    const std::string tomorrow = calendar::format_date(calendar::local_date(today_end));
    std::vector<std::string> through_today;
    for (const auto& row : view.daily) {
      if (row < tomorrow) through_today.push_back(row);
    }
    const auto active_through_today = [&](const std::string& id) {
      auto rows = project_active_between(h.db(), std::numeric_limits<int64_t>::min(), today_end);
      EXPECT_TRUE(rows.has_value()) << rows.error();
      int64_t total = 0;
      for (const auto& row : rows.value_or(std::vector<ProjectDayActive>{})) {
        if (row.project_id == id) total += row.active_seconds;
      }
      return total;
    };
    const bool past_today =
        h.query(fmt::format("SELECT COUNT(*) FROM session_intervals WHERE started_at >= {}",
                            today_end)) > 0;
    const auto expected_active = [&](const std::string& id) {
      return past_today ? active_through_today(id) : project_active_seconds(h.db(), id).value();
    };
    EXPECT_EQ(daily_rows(overview->report.daily), through_today);
    EXPECT_EQ(totals_rows(overview->report.totals), view.totals);
    std::vector<std::string> longest;
    for (const auto& row : overview->report.longest)
      longest.push_back(std::to_string(row.total_seconds));
    EXPECT_EQ(longest,
              testing::query_rows(h.db(),
                                  "SELECT total_seconds FROM reported_sessions WHERE "
                                  "ended_at IS NOT NULL AND excluded = 0 AND "
                                  "total_seconds > 0 ORDER BY total_seconds DESC LIMIT 5"));
    std::vector<std::string> deadlines;
    for (const auto& d : overview->deadlines) {
      deadlines.push_back(fmt::format(
          "{} {}", d.project_id, d.remaining_seconds ? std::to_string(*d.remaining_seconds) : "-"));
    }
    std::vector<std::string> expected;
    for (const char* id : {"C", "A", "B"}) {
      const int64_t active = expected_active(id);
      const int64_t limit = std::string(id) == "A" ? 36000 : std::string(id) == "B" ? 3600 : 100;
      expected.push_back(fmt::format("{} {}", id, std::max<int64_t>(0, limit - active)));
    }
    EXPECT_EQ(deadlines, expected);

    // A cache learning the history a day at a time answers the same after every call.
    OverviewCache partial;
    for (int call = 0; call < 100; ++call) {
      auto done = partial.refresh_some(h.db(), h.t().live, h.clock.unix_seconds(), 1);
      ASSERT_TRUE(done.has_value()) << done.error();
      EXPECT_EQ(daily_rows(partial.daily(h.db()).value()), through_today) << "call " << call;
      for (const char* id : {"A", "B", "C"}) {
        EXPECT_EQ(partial.project_active_seconds(h.db(), id).value(), expected_active(id))
            << id << " call " << call;
      }
      if (*done) break;
      ASSERT_LT(call, 99) << "never learnt the whole history";
    }
  }

  void bump_history() { h.t().live.history_revision += 1; }

  testing::ZoneScope zone;
  TrackerHarness h;
  OverviewCache cache;
  std::vector<int64_t> old_sessions;
};

TEST_F(OverviewTimeline, EqualsTheViewsAtEveryStep) {
  ASSERT_TRUE(set_active_project(h.t(), std::string("A")));
  h.run(100, "blender.exe");
  h.front(100);
  h.tick();
  check("first poll");
  for (int i = 0; i < 12; ++i) {
    h.after(120);  // across local midnight
    check(fmt::format("tick {}", i));
  }
  const int64_t computed = cache.days_computed();
  h.after(2);
  check("steady");
  EXPECT_EQ(cache.days_computed(), computed);

  ASSERT_TRUE(tracker::apply_session_edit(h.db(), old_sessions[1], std::nullopt,
                                          tracker::TrimEdit{kStart - 2 * 86400 - 7200 + 600}));
  bump_history();
  check("an old session trimmed");
  ASSERT_TRUE(tracker::apply_session_edit(
      h.db(), old_sessions[1], h.query("SELECT MAX(id) FROM session_edits"), tracker::UndoEdit{}));
  bump_history();
  check("undone");

  const int64_t s3 = old_sessions[2];
  auto state = session_projects::load_reported_session(h.db(), s3).value();
  ASSERT_TRUE(session_projects::transfer_session_range(
      h.db(), s3,
      session_projects::Transfer{state.edit_id, 0, state.started_at, state.started_at + 900, "B"}));
  bump_history();
  check("a transfer to B");

  // What a restore does: another store's content, all three revisions raised.
  h.exec(fmt::format("DELETE FROM session_intervals WHERE session_id = {}", old_sessions[0]));
  h.t().live.history_revision += 1;
  h.t().live.library_revision += 1;
  h.t().live.settings_revision += 1;
  check("restored");

  h.clock.set_wall(h.clock.unix_seconds() - 86400);
  h.after(2);
  h.after(2);
  check("the wall clock set back a day");

  {
    testing::ZoneScope other("America/New_York");
    check("another zone");
  }
  check("the zone back");

  // A clock set back further than the history: the store holds work two days after
  // today, which the answers leave out until that day comes.
  const int64_t later = calendar::next_local_midnight(h.clock.unix_seconds()) + 86400 + 3600;
  add_session("blender", later, "A", {{later, later + 1200, 1}});
  add_session("maya", later, "B", {{later, later + 600, 1}});
  bump_history();
  ASSERT_EQ(
      h.query(fmt::format("SELECT COUNT(*) FROM session_intervals WHERE started_at >= {}", later)),
      2);
  check("work after today");
  h.clock.set_wall(later + 1800);
  h.after(2);
  check("its day come");
}

TEST(Overview, AFreshStoreHasEmptyListsAndAsksForOnboarding) {
  TrackerHarness h;
  OverviewCache cache;
  h.exec("DELETE FROM settings WHERE key = 'onboarding_complete'");
  auto overview = build_overview(h.t(), cache, [](const std::string&) { return true; });
  ASSERT_TRUE(overview.has_value()) << overview.error();
  const auto text =
      json::write_json(json::record_to_json(*overview, json::RecordOf<Overview>::spec()));
  for (const char* part :
       {R"("report":{"daily":[],"totals":[],"recent":[],"longest":[],"achievements":[]})",
        R"("projects":[],"activeProject":null,"installedApps":[],"worksets":[],"deadlines":[],)",
        R"("unassignedSession":null,"needsOnboarding":true})"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
  EXPECT_TRUE(text.starts_with(R"({"live":{)"));
  EXPECT_TRUE(overview->global_shortcut_registered);
  h.t().settings.launcher_shortcut = "";
  EXPECT_FALSE(build_overview(h.t(), cache, [](const std::string&) {
                 return true;
               })->launcher_shortcut_registered);
}

}  // namespace
}  // namespace cutloom::projects
