/*
 * Runs the session history reader against a store in a temporary directory and checks both which
 * sessions a filter returns and what each row reports. The store-backed tests write sessions,
 * edits, projects and spans through the store builder, then mostly read them back through the
 * fixture's two helpers, one giving ids in order and the other a whole row. Each of them starts
 * from a fresh store, so ids and counts depend only on what that test added. Two tests need no
 * store: one compares two ways of writing a row as JSON, the other reads filters from JSON.
 */
#include "tracker/history.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/command.h"
#include "json/writer.h"
#include "support/store_fixtures.h"
#include "support/temp_dir.h"

namespace cutloom::tracker {
namespace {

using testing::IntervalSpec;
using testing::SessionSpec;
using testing::StoreBuilder;
constexpr int64_t T = 1'700'000'000;

class HistoryTest : public ::testing::Test {
 protected:
  HistoryTest() : store(dir.file("cutloom.sqlite3"), 6) {}

  // A failed query is recorded as a test failure and then read as an empty list, so the caller's
  // comparison still runs. Row order is kept, since several tests check it.
  std::vector<int64_t> ids(const SessionFilter& filter, int64_t limit = kHistoryPageRows) {
    auto rows = query_session_history(store.connection(), filter, limit);
    EXPECT_TRUE(rows.has_value()) << rows.error();
    std::vector<int64_t> out;
    for (const auto& row : rows.value_or(std::vector<SessionRow>{})) out.push_back(row.id);
    return out;
  }
  SessionRow row(int64_t id) {
    auto loaded = load_session_row(store.connection(), id);
    EXPECT_TRUE(loaded.has_value()) << loaded.error();
    return loaded.value_or(SessionRow{});
  }

  // Must stay declared before `store`: members are built in declaration order, and the store's
  // path comes from this directory. Destruction runs in reverse, so the store goes first.
  testing::TempDir dir;
  StoreBuilder store;
};

TEST_F(HistoryTest, OpenAndTrimmedSessionsReportTheirOwnEnds) {
  const int64_t open =
      store.add_session({.started_at = T, .intervals = {{T, T + 100, 1}}, .open = true});
  const int64_t trimmed = store.add_session(
      {.started_at = T - 1000, .intervals = {{T - 1000, T - 900, 1}, {T - 900, T - 800, 2}}});
  // The cut falls 50 seconds into the second interval, whose state 2 counts as idle: 100 active
  // plus 50 idle seconds remain, 150 in all.
  store.add_edit(trimmed, T - 850);

  const SessionRow o = row(open);
  EXPECT_EQ(o.ended_at, std::nullopt);
  EXPECT_EQ(o.close_reason, std::nullopt);
  EXPECT_EQ(o.original_ended_at, std::nullopt);
  EXPECT_EQ(o.total_seconds, 100);

  const SessionRow t = row(trimmed);
  EXPECT_EQ(t.ended_at, T - 850);
  EXPECT_EQ(t.original_ended_at, T - 800);
  EXPECT_EQ(t.total_seconds, 150);
  EXPECT_EQ(t.active_seconds, 100);
  EXPECT_EQ(t.idle_seconds, 50);
  EXPECT_TRUE(t.edit_id.has_value());

  // `from` compares with the reported checkpoint: the open session's last tick, the
  // trimmed session's trim end.
  EXPECT_EQ(ids({.from = T + 100}), std::vector<int64_t>{open});
  // One second past the checkpoint is enough to drop the session, so `from` is inclusive.
  EXPECT_EQ(ids({.from = T + 101}), std::vector<int64_t>{});
  // `to` at T leaves out the open session, which starts exactly then.
  EXPECT_EQ(ids({.from = T - 850, .to = T}), std::vector<int64_t>{trimmed});
  EXPECT_EQ(ids({.from = T - 849, .to = T}), std::vector<int64_t>{});
}

TEST_F(HistoryTest, FiltersByApplicationCategoryTimingAndExclusion) {
  const int64_t active = store.add_session({.started_at = T, .intervals = {{T, T + 10, 1}}});
  const int64_t idle = store.add_session(
      {.application_id = "maya", .started_at = T + 20, .intervals = {{T + 20, T + 30, 2}}});
  const int64_t excluded = store.add_session(
      {.application_id = "audition", .started_at = T + 40, .intervals = {{T + 40, T + 50, 1}}});
  // An edit with no end and the flag set excludes the session without trimming it.
  store.add_edit(excluded, std::nullopt, true);

  EXPECT_EQ(ids({}), (std::vector<int64_t>{idle, active}));
  EXPECT_EQ(ids({.include_excluded = true}), (std::vector<int64_t>{excluded, idle, active}));
  EXPECT_EQ(ids({.app_id = "maya"}), std::vector<int64_t>{idle});
  // Both match because the default application, blender, shares the category 3d with maya.
  EXPECT_EQ(ids({.category_id = "3d"}), (std::vector<int64_t>{idle, active}));
  EXPECT_EQ(ids({.timing = "active"}), std::vector<int64_t>{active});
  EXPECT_EQ(ids({.timing = "idle"}), std::vector<int64_t>{idle});
  // Timing is matched exactly: a different case finds nothing instead of being ignored or refused.
  EXPECT_EQ(ids({.timing = "Active"}), std::vector<int64_t>{});
  EXPECT_EQ(ids({.to = T + 20}), std::vector<int64_t>{active});
}

TEST_F(HistoryTest, PagesAreNewestFirstWithTiesByLargerId) {
  std::vector<int64_t> made;
  // Halving i gives pairs of sessions with the same start: 58 and 59 both begin at T + 29, so only
  // the id can order them.
  for (int i = 0; i < 60; ++i) made.push_back(store.add_session({.started_at = T + i / 2}));
  auto first = ids({});
  ASSERT_EQ(first.size(), 51u);  // a 51st row: another page exists
  EXPECT_EQ(first[0], made[59]);
  EXPECT_EQ(first[1], made[58]);  // same second, smaller id after
  // The offset counts rows, not pages. Skipping 50 of 60 leaves made[9] down to made[0], so the
  // extra 51st row of the first page comes back as the first row here.
  EXPECT_EQ(ids({.offset = 50}).size(), 10u);
  EXPECT_TRUE(ids({.offset = 60}).empty());
}

TEST_F(HistoryTest, ShownProjectComesFromTheFirstSpan) {
  store.add_project("p1", "Клип");
  store.add_project("p2", "Реклама & ТВ");
  const int64_t plain =
      store.add_session({.started_at = T, .intervals = {{T, T + 100, 1}}, .project_id = "p1"});
  const int64_t cleared = store.add_session(
      {.started_at = T + 200, .intervals = {{T + 200, T + 300, 1}}, .project_id = "p1"});
  // A span without a project overrides the session's own p1 for its whole length.
  store.add_span(cleared, T + 200, T + 300, std::nullopt);
  const int64_t split = store.add_session(
      {.started_at = T + 400, .intervals = {{T + 400, T + 500, 1}}, .project_id = "p1"});
  store.add_span(split, T + 400, T + 450, "p1");
  store.add_span(split, T + 450, T + 500, "p2");

  EXPECT_EQ(row(plain).project_name, "Клип");
  EXPECT_FALSE(row(plain).split_project);
  EXPECT_EQ(row(cleared).project_id, std::nullopt);
  EXPECT_EQ(row(cleared).project_name, std::nullopt);
  // The revision is 1 after the one span, where a session without spans reports 0 in the JSON test
  // below.
  EXPECT_EQ(row(cleared).project_revision, 1u);
  EXPECT_EQ(row(split).project_id, "p1");
  EXPECT_TRUE(row(split).split_project);

  // Time moved away entirely no longer counts for p1; a split session counts for both,
  // within the period of each span.
  EXPECT_EQ(ids({.project_id = "p1"}), (std::vector<int64_t>{split, plain}));
  EXPECT_EQ(ids({.project_id = "p2"}), std::vector<int64_t>{split});
  // The p1 span ended at T + 450, so it is out of the period although the session itself runs to T
  // + 500.
  EXPECT_EQ(ids({.from = T + 460, .project_id = "p1"}), std::vector<int64_t>{});
  EXPECT_EQ(ids({.from = T + 460, .project_id = "p2"}), std::vector<int64_t>{split});
}

TEST_F(HistoryTest, RowJsonAndMissingSession) {
  const int64_t id = store.add_session({.started_at = T, .intervals = {{T, T + 5, 1}}});
  // Compared as one string, so key names, their order and the explicit nulls are all fixed.
  // `originalEndedAt` is filled even without a trim and then equals `endedAt`.
  EXPECT_EQ(json::record_to_json(row(id)).dump(),
            "{\"id\":" + std::to_string(id) +
                ",\"appId\":\"blender\",\"appName\":\"Blender\",\"categoryId\":\"3d\","
                "\"startedAt\":1700000000,\"endedAt\":1700000005,\"totalSeconds\":5,"
                "\"activeSeconds\":5,\"idleSeconds\":0,\"launchSource\":\"external\","
                "\"closeReason\":\"closed\",\"projectId\":null,\"projectName\":null,"
                "\"editId\":null,\"excluded\":false,\"originalEndedAt\":1700000005,"
                "\"projectRevision\":0,\"splitProject\":false}");
  // Only one session exists, so the next id is free; asking for it is an error, not an empty row.
  auto missing = load_session_row(store.connection(), id + 1);
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), kSessionNotFound);
}

// The streamed row must match the tree-built one byte for byte, awkward values included.
TEST(SessionRowJson, StreamedRowsMatchTheTreeWriter) {
  // The length is given because the text holds a zero byte, where a plain C string would end.
  const std::string control("a\x00\x01\x1f\x7f\b\f\n\r\t", 10);
  std::vector<SessionRow> rows = {
      SessionRow{},
      SessionRow{.id = INT64_MIN,
                 .app_id = "q\"uote\\back/slash",
                 .app_name = control,
                 .category_id = "Монтажёр ✓ \xF0\x9F\x8E\xAC",
                 .started_at = INT64_MAX,
                 .ended_at = -1,
                 .total_seconds = -9'000'000'000,
                 .active_seconds = 0,
                 .idle_seconds = 1,
                 .launch_source = std::string("bad\xff utf\xc3", 10),
                 .close_reason = "",
                 .project_id = std::string("\xed\xa0\x80", 3),
                 .project_name = "\"\"",
                 .edit_id = INT64_MAX,
                 .excluded = true,
                 .original_ended_at = INT64_MIN,
                 .project_revision = UINT64_MAX,
                 .split_project = true},
  };
  // Texts that grow the most when written: every byte an escape or a replacement.
  rows.emplace_back();
  // JSON has no short escape for this byte, so each one takes six characters and 300 grow to 1800.
  rows.back().app_id = std::string(300, '\x01');
  rows.back().app_name = std::string(300, '\xff');
  rows.back().category_id = std::string(100, '"') + std::string(100, '\\');
  rows.back().project_name = std::string(257, '\x1f');
  // Repeats the extreme row with six optional fields cleared, so nulls are also written next to
  // awkward values.
  rows.push_back(rows[1]);
  rows.back().ended_at = rows.back().edit_id = rows.back().original_ended_at = std::nullopt;
  rows.back().close_reason = rows.back().project_id = rows.back().project_name = std::nullopt;
  for (const auto& row : rows) {
    std::string streamed;
    json::append_record(streamed, row);
    EXPECT_EQ(streamed, json::write_json(json::record_to_json(row)));
  }
  // A page goes out as an array of them, empty pages included.
  EXPECT_EQ(commands::encode_value(rows), json::write_json(json::OrderedValue(rows)));
  EXPECT_EQ(commands::encode_value(std::vector<SessionRow>{}), "[]");
}

TEST_F(HistoryTest, NegativeProjectRevisionFailsTheQuery) {
  const int64_t id = store.add_session({.started_at = T});
  // The field is unsigned, so a wrapped -1 would read as 18446744073709551615. One such row fails
  // the whole query instead of being skipped.
  store.exec("UPDATE sessions SET project_revision = -1 WHERE id = " + std::to_string(id));
  auto rows = query_session_history(store.connection(), {}, kHistoryPageRows);
  ASSERT_FALSE(rows.has_value());
  EXPECT_NE(rows.error().find("out of range"), std::string::npos);
}

TEST(SessionFilterJson, ReadsBothFormsStrictly) {
  auto read = [](const char* text) {
    return json::read_record(json::Value::parse(text), session_filter_spec());
  };
  // Keys may be given in part, and an unknown one such as `other` is skipped.
  auto object = read(R"({"from": 5, "appId": "maya", "includeExcluded": true, "other": 1})");
  ASSERT_TRUE(object.has_value()) << object.error();
  EXPECT_EQ(object->from, 5);
  EXPECT_EQ(object->app_id, "maya");
  EXPECT_TRUE(object->include_excluded);
  // In the array form the place decides the field: second is `to`, fourth is `categoryId`.
  // Optional fields accept null, and a missing tail keeps the defaults.
  auto array = read(R"([null, 9, null, "3d"])");
  ASSERT_TRUE(array.has_value()) << array.error();
  EXPECT_EQ(array->to, 9);
  EXPECT_EQ(array->category_id, "3d");
  EXPECT_EQ(array->offset, 0u);

  // 4294967296 is 2^32, one more than 32 bits can hold. Null is refused for the flag although
  // optional fields take it, and 7 is neither an object nor an array.
  for (const char* refused : {R"({"from": 1.5})", R"({"offset": -1})", R"({"offset": 4294967296})",
                              R"({"includeExcluded": null})", R"({"from": "1"})", "7"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(read(refused).has_value());
  }
  // Nine elements are more than the filter has fields, and the surplus is refused instead of
  // dropped.
  auto long_array = read("[null, null, null, null, null, null, false, 0, 1]");
  ASSERT_FALSE(long_array.has_value());
  EXPECT_NE(long_array.error().find("fewer elements in array"), std::string::npos);
  EXPECT_NE(read("true").error().find("struct SessionFilter"), std::string::npos);
}

}  // namespace
}  // namespace cutloom::tracker
