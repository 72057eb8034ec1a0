#include "library_ops/library_edits.h"

#include <set>

#include "catalog/catalog.h"
#include "common/text.h"
#include "common/uuid.h"
#include "database/store.h"
#include "json/writer.h"
#include "library/library.h"
#include "library_ops/launching.h"

namespace cutloom::library {

namespace kind = json::kind;
using json::Missing;

const json::RecordSpec<ApplicationInput>& application_input_spec() {
  static const json::RecordSpec<ApplicationInput> spec(
      "struct ApplicationInput",
      {json::field<&ApplicationInput::id, kind::OptionalText>("id", Missing::kAbsentInObject),
       json::field<&ApplicationInput::name, kind::Text>("name", Missing::kRequired),
       json::field<&ApplicationInput::developer, kind::Text>("developer", Missing::kRequired),
       json::field<&ApplicationInput::category_id, kind::Text>("categoryId", Missing::kRequired),
       json::field<&ApplicationInput::executable_path, kind::OptionalText>(
           "executablePath", Missing::kAbsentInObject),
       json::field<&ApplicationInput::args, kind::Array<kind::Text>>("args", Missing::kRequired),
       json::field<&ApplicationInput::icon_path, kind::OptionalText>("iconPath",
                                                                     Missing::kAbsentInObject),
       json::field<&ApplicationInput::cover_path, kind::OptionalText>("coverPath",
                                                                      Missing::kAbsentInObject),
       json::field<&ApplicationInput::tracking, kind::Bool>("tracking", Missing::kRequired)});
  return spec;
}

namespace {

constexpr std::size_t kMaxArguments = 100;
constexpr std::size_t kMaxArgumentBytes = 8000;

bool valid_category(std::string_view id) {
  for (const auto& category : catalog::catalog_categories()) {
    if (category.id == id) return true;
  }
  return false;
}

bool valid_arguments(const std::vector<std::string>& args) {
  if (args.size() > kMaxArguments) return false;
  std::size_t bytes = 0;
  for (const auto& argument : args) {
    if (text::has_nul(argument)) return false;
    bytes += argument.size();
  }
  return bytes <= kMaxArgumentBytes;
}

// The executable a save stores: an unchanged stored path as it is (its file may be gone),
// any other through validation; none only for a catalog application.
Result<std::optional<std::string>> executable_to_store(
    const ApplicationInput& input, const std::optional<ApplicationOrigin>& origin) {
  if (input.executable_path && !input.executable_path->empty()) {
    if (origin && origin->executable_path == *input.executable_path) return input.executable_path;
    auto canonical = validate_executable_path(*input.executable_path);
    if (!canonical) return fail(std::move(canonical).error());
    return std::optional<std::string>(std::move(*canonical));
  }
  if (origin && origin->from_catalog) return std::optional<std::string>();
  return fail(std::string(kChooseExecutable));
}

Status ensure_owner(database::Connection& db, std::string_view path, std::string_view id,
                    std::string_view message) {
  auto owner = application_for_executable(db, path);
  if (!owner) return fail(std::move(owner).error());
  if (*owner && **owner != id) return fail(std::string(message));
  return ok();
}

struct Images {
  std::optional<std::string> icon;
  std::optional<std::string> cover;
};

// An empty text from image_data_url clears the stored image: NULL in the store.
std::optional<std::string> stored_image(const std::optional<std::string>& value) {
  if (!value || value->empty()) return std::nullopt;
  return value;
}

// The values an insert and an update both write, as parameters ?1 to ?6.
struct RowValues {
  const std::string& id;
  const ApplicationInput& input;
  const std::string& name;
  const std::string& developer;
  const std::optional<std::string>& executable;
  const std::string& args;
};

Status bind_row(database::Statement& statement, const RowValues& row) {
  CUTLOOM_TRY(statement.bind(1, row.id));
  CUTLOOM_TRY(statement.bind(2, row.name));
  CUTLOOM_TRY(statement.bind(3, row.developer));
  CUTLOOM_TRY(statement.bind(4, row.input.category_id));
  CUTLOOM_TRY(statement.bind(5, row.executable));
  return statement.bind(6, row.args);
}

Status insert_application(database::Connection& db, const RowValues& row, const Images& images,
                          int64_t now) {
  auto statement = db.prepare(
      "INSERT INTO applications (id, name, developer, category_id, executable_path, args, icon, "
      "cover, tracking, in_library, from_catalog, created_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, 1, 0, ?10)");
  if (!statement) return fail(std::move(statement).error());
  CUTLOOM_TRY(bind_row(*statement, row));
  CUTLOOM_TRY(statement->bind(7, stored_image(images.icon)));
  CUTLOOM_TRY(statement->bind(8, stored_image(images.cover)));
  CUTLOOM_TRY(statement->bind(9, int64_t{row.input.tracking}));
  CUTLOOM_TRY(statement->bind(10, now));
  return statement->run();
}

Status update_application(database::Connection& db, const RowValues& row, const Images& images) {
  // An image is replaced only when the input asked for a change (?7 / ?9).
  auto statement = db.prepare(
      "UPDATE applications SET name = ?2, developer = ?3, category_id = ?4, "
      "executable_path = ?5, args = ?6, icon = IIF(?7, ?8, icon), cover = IIF(?9, ?10, cover), "
      "tracking = ?11 WHERE id = ?1");
  if (!statement) return fail(std::move(statement).error());
  CUTLOOM_TRY(bind_row(*statement, row));
  CUTLOOM_TRY(statement->bind(7, int64_t{images.icon.has_value()}));
  CUTLOOM_TRY(statement->bind(8, stored_image(images.icon)));
  CUTLOOM_TRY(statement->bind(9, int64_t{images.cover.has_value()}));
  CUTLOOM_TRY(statement->bind(10, stored_image(images.cover)));
  CUTLOOM_TRY(statement->bind(11, int64_t{row.input.tracking}));
  return statement->run();
}

Result<std::string> save_application_locked(tracker::Tracker& tracker,
                                            const ApplicationInput& input) {
  database::Connection& db = tracker.connection;
  const std::string name = text::trim_white_space(input.name);
  const std::size_t length = text::code_point_count(name);
  if (length == 0 || length > 100) return fail(std::string(kNameMessage));
  if (!valid_category(input.category_id)) return fail(std::string(kCategoryMessage));
  if (!valid_arguments(input.args)) return fail(std::string(kLaunchArgumentsMessage));

  std::optional<ApplicationOrigin> origin;
  if (input.id) {
    auto loaded = load_application_origin(db, *input.id);
    if (!loaded) return fail(std::move(loaded).error());
    origin = std::move(*loaded);
  }
  auto executable = executable_to_store(input, origin);
  if (!executable) return fail(std::move(executable).error());
  const std::string id = input.id ? *input.id : new_uuid_v4();
  if (*executable) CUTLOOM_TRY(ensure_owner(db, **executable, id, kExecutableTaken));
  const std::string args = json::write_json(json::OrderedValue(input.args));
  Images images;
  auto icon = image_data_url(input.icon_path);
  if (!icon) return fail(std::move(icon).error());
  images.icon = std::move(*icon);
  auto cover = image_data_url(input.cover_path);
  if (!cover) return fail(std::move(cover).error());
  images.cover = std::move(*cover);
  const std::string developer = text::trim_white_space(input.developer);

  auto transaction = database::Transaction::begin(db);
  if (!transaction) return fail(std::move(transaction).error());
  const RowValues row{id, input, name, developer, *executable, args};
  if (origin) {
    CUTLOOM_TRY(update_application(db, row, images));
  } else {
    CUTLOOM_TRY(insert_application(db, row, images, tracker.clock->unix_seconds()));
  }
  CUTLOOM_TRY(store_executable_rule(db, id, *executable));
  const bool path_changed = origin && origin->executable_path != *executable;
  if (!input.tracking || path_changed) {
    CUTLOOM_TRY(database::close_app_session(db, id, "settings"));
  }
  CUTLOOM_TRY(transaction->commit());
  tracker.live.library_revision += 1;
  return id;
}

Status repair_locked(tracker::Tracker& tracker, const std::string& id, const std::string& path) {
  database::Connection& db = tracker.connection;
  auto canonical = validate_executable_path(path);
  if (!canonical) return fail(std::move(canonical).error());
  auto transaction = database::Transaction::begin(db);
  if (!transaction) return fail(std::move(transaction).error());
  CUTLOOM_TRY(ensure_owner(db, *canonical, id, kExecutableTaken));
  auto update = db.prepare(
      "UPDATE applications SET executable_path = ?2 "
      "WHERE id = ?1 AND in_library = 1 AND deleted = 0 AND launchable = 1");
  if (!update) return fail(std::move(update).error());
  CUTLOOM_TRY(update->bind(1, id));
  CUTLOOM_TRY(update->bind(2, *canonical));
  CUTLOOM_TRY(update->run());
  if (db.changes() == 0) return fail(std::string(kApplicationUnavailable));
  CUTLOOM_TRY(store_executable_rule(db, id, *canonical));
  CUTLOOM_TRY(database::close_app_session(db, id, "settings"));
  CUTLOOM_TRY(transaction->commit());
  tracker.live.library_revision += 1;
  return ok();
}

Status remove_locked(tracker::Tracker& tracker, const std::string& id) {
  database::Connection& db = tracker.connection;
  auto transaction = database::Transaction::begin(db);
  if (!transaction) return fail(std::move(transaction).error());
  // The row, its rules and its sessions stay, so its history remains.
  auto update =
      db.prepare("UPDATE applications SET in_library = 0, deleted = 1, tracking = 0 WHERE id = ?1");
  if (!update) return fail(std::move(update).error());
  CUTLOOM_TRY(update->bind(1, id));
  CUTLOOM_TRY(update->run());
  CUTLOOM_TRY(database::close_app_session(db, id, "removed"));
  CUTLOOM_TRY(transaction->commit());
  tracker.live.library_revision += 1;
  return ok();
}

Status take_candidate(database::Connection& db, const Candidate& candidate, bool pin,
                      std::set<std::string>& taken) {
  auto canonical = validate_executable_path(candidate.path);
  if (!canonical) return fail(std::move(canonical).error());
  const catalog::CatalogApp* app = catalog::match_catalog_executable(*canonical);
  if (app == nullptr || app->id != candidate.app_id) return fail(std::string(kNoLongerInCatalog));
  if (!taken.insert(candidate.app_id).second) return fail(std::string(kOneInstallation));
  CUTLOOM_TRY(ensure_owner(db, *canonical, candidate.app_id, kAddedByHand));
  auto update = db.prepare_cached(
      "UPDATE applications SET executable_path = ?2, in_library = 1, "
      "tracking = IIF(deleted = 1, 1, tracking), deleted = 0, pinned = IIF(?3, 1, pinned) "
      "WHERE id = ?1");
  if (!update) return fail(std::move(update).error());
  CUTLOOM_TRY(update->bind(1, candidate.app_id));
  CUTLOOM_TRY(update->bind(2, *canonical));
  CUTLOOM_TRY(update->bind(3, int64_t{pin}));
  CUTLOOM_TRY(update->run());
  return store_executable_rule(db, candidate.app_id, *canonical);
}

}  // namespace

Status add_detected_applications(database::Connection& db, const std::vector<Candidate>& candidates,
                                 bool pin) {
  auto transaction = database::Transaction::begin(db);
  if (!transaction) return fail(std::move(transaction).error());
  std::set<std::string> taken;
  for (const auto& candidate : candidates) CUTLOOM_TRY(take_candidate(db, candidate, pin, taken));
  return transaction->commit();
}

namespace bodies {

Result<std::string> save_application(tracker::TrackerMutex& mutex, ApplicationInput input) {
  auto guard = tracker::lock_tracker(mutex);
  if (!guard) return fail(std::move(guard).error());
  return save_application_locked(**guard, input);
}

Status pin_application(tracker::TrackerMutex& mutex, std::string id, bool pinned) {
  auto guard = tracker::lock_tracker(mutex);
  if (!guard) return fail(std::move(guard).error());
  tracker::Tracker& tracker = **guard;
  auto update = tracker.connection.prepare(
      "UPDATE applications SET pinned = ?2 WHERE id = ?1 AND in_library = 1 AND deleted = 0");
  if (!update) return fail(std::move(update).error());
  CUTLOOM_TRY(update->bind(1, id));
  CUTLOOM_TRY(update->bind(2, int64_t{pinned}));
  CUTLOOM_TRY(update->run());
  if (tracker.connection.changes() == 0) return fail(std::string(kApplicationUnavailable));
  tracker.live.library_revision += 1;
  return ok();
}

Status remove_application(tracker::TrackerMutex& mutex, std::string id) {
  auto guard = tracker::lock_tracker(mutex);
  if (!guard) return fail(std::move(guard).error());
  return remove_locked(**guard, id);
}

Status repair_application(tracker::TrackerMutex& mutex, std::string id, std::string path) {
  auto guard = tracker::lock_tracker(mutex);
  if (!guard) return fail(std::move(guard).error());
  return repair_locked(**guard, id, path);
}

Status complete_onboarding(tracker::TrackerMutex& mutex) {
  auto guard = tracker::lock_tracker(mutex);
  if (!guard) return fail(std::move(guard).error());
  return database::mark_existing_database_onboarded((*guard)->connection);
}

Status add_detected(tracker::TrackerMutex& mutex, std::vector<Candidate> candidates, bool pin) {
  auto guard = tracker::lock_tracker(mutex);
  if (!guard) return fail(std::move(guard).error());
  CUTLOOM_TRY(add_detected_applications((*guard)->connection, candidates, pin));
  (*guard)->live.library_revision += 1;
  return ok();
}

}  // namespace bodies

}  // namespace cutloom::library
