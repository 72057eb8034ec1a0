// The command bodies that change the library: saving an application added by hand or
// edited, pinning, removing, pointing an application at a new executable, marking the
// first-run scan as dealt with, and adding detected catalog applications.
//
// Each takes the tracker lock itself and works on the tracker's connection; validation
// and image files are read before any transaction, so a refused change writes nothing.
// Every successful change of library rows raises the library revision by one. Nothing
// here throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "database/sqlite.h"
#include "json/record.h"
#include "library_ops/candidate.h"
#include "tracker/tracker.h"

namespace cutloom::library {

inline constexpr std::string_view kNameMessage = "Укажите название до 100 символов.";
inline constexpr std::string_view kCategoryMessage = "Выберите категорию.";
inline constexpr std::string_view kChooseExecutable = "Выберите EXE-файл программы.";
inline constexpr std::string_view kExecutableTaken = "Этот EXE уже добавлен в библиотеку.";
inline constexpr std::string_view kNoLongerInCatalog =
    "Найденный EXE больше не соответствует каталогу.";
inline constexpr std::string_view kOneInstallation =
    "Выберите одну установку для каждого приложения.";
inline constexpr std::string_view kAddedByHand = "Один из EXE уже добавлен вручную.";

// The argument `input` of `save_application`.
struct ApplicationInput {
  std::optional<std::string> id;
  std::string name;
  std::string developer;
  std::string category_id;
  std::optional<std::string> executable_path;
  std::vector<std::string> args;
  std::optional<std::string> icon_path;
  std::optional<std::string> cover_path;
  bool tracking = true;
};

const json::RecordSpec<ApplicationInput>& application_input_spec();

// Puts the chosen catalog applications into the library with their executables and exact
// rules, pinning them when asked, in one transaction: all of them or none.
Status add_detected_applications(database::Connection& db, const std::vector<Candidate>& candidates,
                                 bool pin);

namespace bodies {
Result<std::string> save_application(tracker::TrackerMutex& mutex, ApplicationInput input);
Status pin_application(tracker::TrackerMutex& mutex, std::string id, bool pinned);
Status remove_application(tracker::TrackerMutex& mutex, std::string id);
Status repair_application(tracker::TrackerMutex& mutex, std::string id, std::string path);
Status complete_onboarding(tracker::TrackerMutex& mutex);
Status add_detected(tracker::TrackerMutex& mutex, std::vector<Candidate> candidates, bool pin);
}  // namespace bodies

}  // namespace cutloom::library

template <>
struct cutloom::json::RecordOf<cutloom::library::ApplicationInput> {
  static const RecordSpec<library::ApplicationInput>& spec() {
    return library::application_input_spec();
  }
};
