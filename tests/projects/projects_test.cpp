/*
 * Saves, lists and guards project records against a real store, and reads and writes their JSON
 * forms. Saving trims and checks the fields before anything is written, so a refused record leaves
 * the table as it was. Reading JSON checks only shape and type; ranges are left to the save. The
 * error texts are compared exactly.
 */
#include "projects/projects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "json/text_reader.h"
#include "tracker/tracker_harness.h"

namespace cutloom::projects {
namespace {

using testing::TrackerHarness;

// Counts pieces, not bytes: 100 times "ж" is 200 bytes in UTF-8.
std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// The defaults match what an empty JSON object reads as: no amounts, and EUR.
Pricing rate(std::optional<int64_t> hourly, std::optional<int64_t> budget = std::nullopt,
             std::optional<int64_t> minutes = std::nullopt, std::string currency = "EUR") {
  return Pricing{hourly, budget, minutes, std::move(currency)};
}

struct SaveCase {
  std::string name;
  std::string client;
  Pricing pricing;
  std::optional<std::string> due_date;
  std::string_view message;  // empty: saved
};

// Names and clients are trimmed, the wide space U+3000 included, and may have up to 100
// characters, so 200 bytes of "ж" pass. Control characters inside are refused, both the tab and
// U+0085, written here as C2 85. A name of spaces alone is empty after trimming. The currency
// isn't trimmed, so " EUR" fails.
TEST(SaveProjectRecord, ChecksEachFieldInOrder) {
  // Amounts run from 1 to 100,000,000,000 and time budgets from 1 to 60,000,000 minutes, both ends
  // allowed. A money budget of 0 without a rate gets the amount message, so the range is checked
  // before the need for a rate. Dates must be exactly YYYY-MM-DD and exist: 2024 and 2000 are leap
  // years, 2023 and 1900 are not.
  const std::vector<SaveCase> cases = {
      {"Film", "", rate(std::nullopt), std::nullopt, ""},
      {"   ", "ACME", rate(std::nullopt), std::nullopt, kNameMessage},
      {"Fi\tlm", "ACME", rate(std::nullopt), std::nullopt, kNameMessage},
      {"Film", "AC\xC2\x85ME", rate(std::nullopt), std::nullopt, kNameMessage},
      {repeat("ж", 100), repeat("ж", 100), rate(std::nullopt), std::nullopt, ""},
      {repeat("ж", 101), "", rate(std::nullopt), std::nullopt, kNameMessage},
      {"Film", repeat("a", 101), rate(std::nullopt), std::nullopt, kNameMessage},
      {"  Film  ", "\u3000ACME ", rate(std::nullopt), std::nullopt, ""},
      {"Film", "", rate(std::nullopt, {}, {}, "eur"), std::nullopt, kCurrencyMessage},
      {"Film", "", rate(std::nullopt, {}, {}, " EUR"), std::nullopt, kCurrencyMessage},
      {"Film", "", rate(0), std::nullopt, kAmountMessage},
      {"Film", "", rate(-5), std::nullopt, kAmountMessage},
      {"Film", "", rate(100'000'000'000), std::nullopt, ""},
      {"Film", "", rate(100'000'000'001), std::nullopt, kAmountMessage},
      {"Film", "", rate(std::nullopt, 0), std::nullopt, kAmountMessage},
      {"Film", "", rate(std::nullopt, 100), std::nullopt, kBudgetWithoutRateMessage},
      {"Film", "", rate(5000, 100'000'000'001), std::nullopt, kAmountMessage},
      {"Film", "", rate(std::nullopt, {}, 60'000'000), std::nullopt, ""},
      {"Film", "", rate(std::nullopt, {}, 60'000'001), std::nullopt, kTimeBudgetMessage},
      {"Film", "", rate(std::nullopt, {}, 0), std::nullopt, kTimeBudgetMessage},
      {"Film", "", rate(std::nullopt), "2024-02-29", ""},
      {"Film", "", rate(std::nullopt), "2023-02-29", kDueDateMessage},
      {"Film", "", rate(std::nullopt), "2024-2-05", kDueDateMessage},
      {"Film", "", rate(std::nullopt), "05.02.2024", kDueDateMessage},
      {"Film", "", rate(std::nullopt), "2024-02-05 ", kDueDateMessage},
      {"Film", "", rate(std::nullopt), "2024-13-01", kDueDateMessage},
      {"Film", "", rate(std::nullopt), "1900-02-29", kDueDateMessage},
      {"Film", "", rate(std::nullopt), "2000-02-29", ""},
  };
  TrackerHarness h;
  for (const auto& c : cases) {
    // Emptying the table makes the counts of 0 and 1 below speak for this case alone.
    h.exec("DELETE FROM projects");
    auto saved = save_project_record(h.db(), std::nullopt, c.name, c.client, c.pricing, c.due_date);
    SCOPED_TRACE(c.name + " / " + c.client);
    if (c.message.empty()) {
      ASSERT_TRUE(saved.has_value()) << saved.error();
      // A new id has the length of a UUID in text form, 32 hex digits and 4 hyphens.
      EXPECT_EQ(saved->size(), 36u);
      EXPECT_EQ(h.query("SELECT COUNT(*) FROM projects"), 1);
    } else {
      EXPECT_EQ(saved.error(), c.message);
      EXPECT_EQ(h.query("SELECT COUNT(*) FROM projects"), 0);
    }
  }
}

TEST(SaveProjectRecord, UpdatesOnlyItsOwnColumns) {
  TrackerHarness h;
  auto id = save_project_record(h.db(), std::nullopt, " Film ", "ACME", rate(5000, 10000, 60),
                                "2024-05-01");
  ASSERT_TRUE(id.has_value()) << id.error();
  // Fills the columns that saving has no parameters for, so the update can be seen to leave them
  // alone.
  h.exec(
      "UPDATE projects SET archived_at = 7, last_used_at = 8, project_file = 'f', "
      "source_folder = 's', export_folder = 'e' WHERE id = '" +
      *id + "'");
  auto again = save_project_record(h.db(), *id, "Film 2", "", rate(std::nullopt), std::nullopt);
  ASSERT_EQ(again.value(), *id);
  auto listed = list_projects(h.db()).value();
  ASSERT_EQ(listed.size(), 1u);
  // Rate, budgets and due date are cleared, because an update replaces its fields instead of
  // merging them. The archive time 7, the workspace and the last use 8 survive.
  const Project expected{
      *id, "Film 2", "", rate(std::nullopt), 7, std::nullopt, Workspace{"f", "s", "e"}, 8};
  EXPECT_EQ(listed[0], expected);
}

TEST(SaveProjectRecord, AnUnknownIdCreatesNothing) {
  TrackerHarness h;
  // An id that matches no row is an error. Saving doesn't fall back to inserting a project under
  // it.
  auto saved = save_project_record(h.db(), "0b7c1d3e-0000-4000-8000-000000000000", "Film", "",
                                   rate(std::nullopt), std::nullopt);
  EXPECT_EQ(saved.error(), kProjectNotFound);
  EXPECT_EQ(h.query("SELECT COUNT(*) FROM projects"), 0);
}

TEST(ListProjects, OrdersByNameFoldingOnlyAsciiThenById) {
  TrackerHarness h;
  EXPECT_TRUE(list_projects(h.db()).value().empty());
  // By plain byte order "Banana" would come before "apple", as capitals have lower codes. The two
  // rows named "apple" are ordered by id, so a precedes z although it was inserted later.
  h.exec(
      "INSERT INTO projects (id, name) VALUES ('b', 'Banana'), ('z', 'apple'), "
      "('y', 'Яблоко'), ('x', 'яблоко'), ('a', 'apple')");
  std::vector<std::string> ids;
  const auto listed = list_projects(h.db()).value();
  for (const auto& p : listed) ids.push_back(p.id);
  // Cyrillic capitals sort before the small letters: NOCASE folds only A-Z.
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "z", "b", "y", "x"}));
}

TEST(ProjectGuards, TellMissingFromArchived) {
  TrackerHarness h;
  h.exec(
      "INSERT INTO projects (id, name, archived_at) VALUES ('live', 'A', NULL), "
      "('old', 'B', 100)");
  // An archived project still exists, so this guard passes it, while the trackable guard refuses
  // it with its own message.
  EXPECT_TRUE(ensure_project_exists(h.db(), "old").has_value());
  EXPECT_EQ(ensure_project_exists(h.db(), "none").error(), kProjectNotFound);
  EXPECT_TRUE(ensure_project_trackable(h.db(), "live").has_value());
  EXPECT_EQ(ensure_project_trackable(h.db(), "old").error(), kProjectArchived);
  EXPECT_EQ(ensure_project_trackable(h.db(), "none").error(), kProjectNotFound);
}

// Parses the text, then converts the value to R. Both stages report through the same Result, so a
// syntax error and a wrong type reach the caller alike.
template <class R>
Result<R> read(std::string_view text) {
  auto value = json::parse_json_text(text);
  if (!value) return fail(value.error());
  return json::kind::Record<R>::from_value(*value);
}

TEST(PricingAndWorkspace, ReadObjectAndArrayForms) {
  EXPECT_EQ(read<Pricing>("{}").value(), rate(std::nullopt));
  // The unknown key x is skipped, and -5 is accepted here though save_project_record refuses it.
  EXPECT_EQ(read<Pricing>(R"({"hourlyRateMinor":-5,"currency":"USD","x":[1]})").value(),
            rate(-5, {}, {}, "USD"));
  EXPECT_EQ(read<Pricing>(R"({"moneyBudgetMinor":null,"timeBudgetMinutes":60})").value(),
            rate(std::nullopt, {}, 60));
  // An array fills the fields by position, and a short one leaves the rest at their defaults.
  EXPECT_EQ(read<Pricing>("[1, 2]").value(), rate(1, 2));
  EXPECT_EQ(read<Pricing>(R"([1, 2, 3, "RUB"])").value(), rate(1, 2, 3, "RUB"));
  EXPECT_EQ(read<Workspace>(R"(["a"])").value(), (Workspace{"a", {}, {}}));
  EXPECT_EQ(read<Workspace>(R"({"exportFolder":"e","sourceFolder":null})").value(),
            (Workspace{{}, {}, "e"}));

  // The currency can't be null, though the amounts can. 9223372036854775808 is one more than the
  // largest int64_t, so it is refused as a value and not as a type. A fifth element is too many
  // for four fields.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {R"({"currency":null})", "invalid type: null, expected a string"},
      {R"({"hourlyRateMinor":1.5})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"hourlyRateMinor":"5"})", "invalid type: string \"5\", expected i64"},
      {R"({"timeBudgetMinutes":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"([1, 2, 3, "EUR", 5])", "invalid length 5, expected fewer elements in array"},
      {"5", "invalid type: integer `5`, expected struct Pricing"},
  };
  for (const auto& [text, message] : refused) {
    EXPECT_EQ(read<Pricing>(text).error(), message) << text;
  }
  // Workspace has three fields, so the fourth element is refused.
  EXPECT_EQ(read<Workspace>(R"(["a", "b", "c", "d"])").error(),
            "invalid length 4, expected fewer elements in array");
  EXPECT_EQ(read<Workspace>(R"({"projectFile":3})").error(),
            "invalid type: integer `3`, expected a string");
  EXPECT_EQ(read<Workspace>("true").error(),
            "invalid type: boolean `true`, expected struct Workspace");
}

TEST(ProjectRecord, WritesItsKeysInOrder) {
  const Project project{"id", "n", "c", rate(1), std::nullopt, "2024-01-02", Workspace{"f", {}, {}},
                        5};
  // Empty fields are written as null and not left out, and comparing the whole text fixes the key
  // order, nested records included.
  EXPECT_EQ(json::write_json(json::record_to_json(project, project_spec())),
            R"({"id":"id","name":"n","client":"c","pricing":{"hourlyRateMinor":1,)"
            R"("moneyBudgetMinor":null,"timeBudgetMinutes":null,"currency":"EUR"},)"
            R"("archivedAt":null,"dueDate":"2024-01-02","workspace":{"projectFile":"f",)"
            R"("sourceFolder":null,"exportFolder":null},"lastUsedAt":5})");
}

}  // namespace
}  // namespace cutloom::projects
