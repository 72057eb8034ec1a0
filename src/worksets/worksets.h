// Worksets: named, ordered sets of library applications, optionally bound to a project,
// that the user starts with one action. This module keeps them in the store, lists them
// for the overview and the palettes, and carries the bodies of `save_workset` and
// `remove_workset`.
//
// Functions taking a connection expect the tracker lock held by their caller (the
// connection is the tracker's); the two command bodies take the lock themselves. Neither
// changes a revision counter: the pages see a change on their next poll. Nothing here
// throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "database/sqlite.h"
#include "json/record.h"
#include "tracker/tracker.h"

namespace cutloom::worksets {

inline constexpr std::string_view kWorksetNotFound = "Набор не найден.";
inline constexpr std::string_view kWorksetNameMessage =
    "Укажите название набора длиной до 100 символов.";
inline constexpr std::string_view kWorksetMembersMessage = "Выберите от 1 до 50 разных программ.";
inline constexpr std::string_view kMemberUnavailable = "Программа больше недоступна в библиотеке.";

struct WorksetApplication {
  std::string id;
  std::string name;
  // In the library, not deleted and launchable. Only the run reads it; never written.
  bool available = false;

  friend bool operator==(const WorksetApplication&, const WorksetApplication&) = default;
};

struct Workset {
  std::string id;
  std::string name;
  std::optional<std::string> project_id;
  std::vector<WorksetApplication> applications;

  friend bool operator==(const Workset&, const Workset&) = default;
};

// The argument of `save_workset`.
struct Input {
  std::optional<std::string> id;
  std::string name;
  std::optional<std::string> project_id;
  std::vector<std::string> application_ids;
};

const json::RecordSpec<WorksetApplication>& workset_application_spec();
const json::RecordSpec<Workset>& workset_spec();
const json::RecordSpec<Input>& input_spec();

// One workset with its members; kWorksetNotFound for an unknown id.
Result<Workset> get_workset(database::Connection& db, std::string_view id);

// Every workset by name (ASCII letters folded), then id, each with its members.
Result<std::vector<Workset>> list_worksets(database::Connection& db);

// The members of one workset in their order, with their availability.
Result<std::vector<WorksetApplication>> load_workset_items(database::Connection& db,
                                                           std::string_view workset_id);

// Validates and writes one workset in one transaction; nothing of a failed save remains.
Status save_workset_record(database::Connection& db, const Input& input);

// Deletes the workset (its members go with it); an unknown id succeeds.
Status delete_workset(database::Connection& db, std::string_view id);

namespace bodies {
Status save_workset(tracker::TrackerMutex& tracker, Input input);
Status remove_workset(tracker::TrackerMutex& tracker, std::string id);
}  // namespace bodies

}  // namespace cutloom::worksets

template <>
struct cutloom::json::RecordOf<cutloom::worksets::WorksetApplication> {
  static const RecordSpec<worksets::WorksetApplication>& spec() {
    return worksets::workset_application_spec();
  }
};
template <>
struct cutloom::json::RecordOf<cutloom::worksets::Workset> {
  static const RecordSpec<worksets::Workset>& spec() { return worksets::workset_spec(); }
};
template <>
struct cutloom::json::RecordOf<cutloom::worksets::Input> {
  static const RecordSpec<worksets::Input>& spec() { return worksets::input_spec(); }
};
