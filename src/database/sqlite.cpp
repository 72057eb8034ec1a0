#include "database/sqlite.h"

#include <sqlite3.h>

#include <algorithm>
#include <utility>

#include "common/text.h"

namespace cutloom::database {

void FinalizeStatement::operator()(sqlite3_stmt* statement) const {
  if (cached_in_use == nullptr) {
    sqlite3_finalize(statement);
    return;
  }
  // The reset ends a query that was left half read, which would otherwise keep its read
  // transaction open. Clearing the bindings makes a parameter that the next user forgets null
  // instead of an old value.
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  *cached_in_use = false;
}

Status Statement::check(int code) const {
  if (code == SQLITE_OK) return ok();
  return fail(sqlite3_errmsg(db_));
}

Status Statement::bind(int index, int64_t value) {
  return check(sqlite3_bind_int64(handle_.get(), index, value));
}

Status Statement::bind(int index, std::string_view value) {
  // SQLITE_TRANSIENT: the caller's buffer may be gone before the statement runs.
  return check(sqlite3_bind_text64(handle_.get(), index, value.data(), value.size(),
                                   SQLITE_TRANSIENT, SQLITE_UTF8));
}

Status Statement::bind(int index, const std::optional<int64_t>& value) {
  return value ? bind(index, *value) : bind_null(index);
}

Status Statement::bind(int index, const std::optional<std::string>& value) {
  return value ? bind(index, std::string_view(*value)) : bind_null(index);
}

Status Statement::bind_null(int index) { return check(sqlite3_bind_null(handle_.get(), index)); }

Result<bool> Statement::step() {
  switch (sqlite3_step(handle_.get())) {
    case SQLITE_ROW:
      return true;
    case SQLITE_DONE:
      // Stepping again after this would start the statement over, so callers stop at false.
      return false;
    default:
      return fail(sqlite3_errmsg(db_));
  }
}

Status Statement::step_to_row(std::string_view missing) {
  auto row = step();
  if (!row) return fail(std::move(row).error());
  if (!*row) return fail(std::string(missing));
  return ok();
}

Status Statement::run() {
  for (;;) {
    auto row = step();
    if (!row) return fail(std::move(row).error());
    if (!*row) return ok();
  }
}

void Statement::reset() { sqlite3_reset(handle_.get()); }

int Statement::column_count() const { return sqlite3_column_count(handle_.get()); }

bool Statement::column_is_null(int index) const {
  return sqlite3_column_type(handle_.get(), index) == SQLITE_NULL;
}

int64_t Statement::column_int64(int index) const {
  return sqlite3_column_int64(handle_.get(), index);
}

std::string Statement::column_text(int index) const {
  const auto* bytes = sqlite3_column_text(handle_.get(), index);
  if (bytes == nullptr) return {};
  // The size is asked after the text call, which may convert the value and so change its length;
  // using it keeps characters after an embedded NUL.
  const int size = sqlite3_column_bytes(handle_.get(), index);
  return std::string(reinterpret_cast<const char*>(bytes), static_cast<size_t>(size));
}

std::optional<int64_t> Statement::column_optional_int64(int index) const {
  if (column_is_null(index)) return std::nullopt;
  return column_int64(index);
}

std::optional<std::string> Statement::column_optional_text(int index) const {
  if (column_is_null(index)) return std::nullopt;
  return column_text(index);
}

namespace {

std::string_view storage_class_name(int type) {
  switch (type) {
    case SQLITE_INTEGER:
      return "integer";
    case SQLITE_FLOAT:
      return "real";
    case SQLITE_TEXT:
      return "text";
    case SQLITE_BLOB:
      return "blob";
    default:
      return "null";
  }
}

}  // namespace

Status Statement::expect_type(int index, int type) const {
  // The type is read before the value is fetched, as SQLite would otherwise convert silently: the
  // text 'abc' read as an integer gives 0.
  const int found = sqlite3_column_type(handle_.get(), index);
  if (found == type) return ok();
  const char* name = sqlite3_column_name(handle_.get(), index);
  return fail("conversion error in column " + std::to_string(index) + " (" +
              (name != nullptr ? name : "?") + "): expected " +
              std::string(storage_class_name(type)) + ", found " +
              std::string(storage_class_name(found)));
}

Result<int64_t> Statement::integer_column(int index) const {
  CUTLOOM_TRY(expect_type(index, SQLITE_INTEGER));
  return column_int64(index);
}

Result<std::optional<int64_t>> Statement::optional_integer_column(int index) const {
  if (column_is_null(index)) return std::optional<int64_t>();
  return CUTLOOM_TRY(integer_column(index));
}

Result<std::string> Statement::text_column(int index) const {
  CUTLOOM_TRY(expect_type(index, SQLITE_TEXT));
  return column_text(index);
}

Result<std::optional<std::string>> Statement::optional_text_column(int index) const {
  if (column_is_null(index)) return std::optional<std::string>();
  return CUTLOOM_TRY(text_column(index));
}

void Connection::Close::operator()(sqlite3* db) const {
  // close_v2 lets a statement that is still alive finish before the handle goes.
  sqlite3_close_v2(db);
}

Result<Connection> Connection::open(std::string_view path, int flags) {
  if (text::has_nul(path)) return fail("path contains a NUL character");
  if (!text::is_valid_utf8(path)) return fail("path is not valid UTF-8");
  const std::string terminated(path);
  sqlite3* raw = nullptr;
  const int code = sqlite3_open_v2(terminated.c_str(), &raw, flags, nullptr);
  Connection connection;
  // SQLite returns a handle even when opening fails, except when it cannot allocate one, so the
  // connection takes it over before the code is checked and closes it on the error path too.
  connection.handle_.reset(raw);
  if (code != SQLITE_OK) {
    if (raw == nullptr) return fail(sqlite3_errstr(code));
    return fail(sqlite3_errmsg(raw));
  }
  return connection;
}

Status Connection::exec(std::string_view sql) {
  const std::string terminated(sql);
  char* message = nullptr;
  // The batch stops at its first error; statements before it keep their effect unless a
  // transaction around the call is rolled back.
  const int code = sqlite3_exec(handle_.get(), terminated.c_str(), nullptr, nullptr, &message);
  if (code == SQLITE_OK) return ok();
  std::string text = message != nullptr ? message : sqlite3_errmsg(handle_.get());
  sqlite3_free(message);
  return fail(std::move(text));
}

Status Connection::set_busy_timeout(int milliseconds) {
  if (sqlite3_busy_timeout(handle_.get(), milliseconds) != SQLITE_OK) return fail(error_message());
  return ok();
}

Result<Statement> Connection::prepare(std::string_view sql) {
  sqlite3_stmt* raw = nullptr;
  // The length is passed, so the text needs no NUL at its end. Only its first statement is
  // compiled, and the rest is ignored as no tail pointer is given; a text of blanks or comments
  // succeeds with a null handle, which is the case refused below.
  const int code =
      sqlite3_prepare_v2(handle_.get(), sql.data(), static_cast<int>(sql.size()), &raw, nullptr);
  Statement statement(handle_.get(), raw);
  if (code != SQLITE_OK) return fail(error_message());
  if (raw == nullptr) return fail("empty statement");
  return statement;
}

Result<Statement> Connection::prepare_cached(std::string_view sql) {
  auto found = std::find_if(cache_.begin(), cache_.end(),
                            [&](const auto& cached) { return cached->sql == sql; });
  CachedStatement* entry = found == cache_.end() ? nullptr : found->get();
  // A second user of the same handle would reset and rebind a query still being read, so it gets a
  // statement of its own, finalized after use.
  if (entry != nullptr && entry->in_use) return prepare(sql);
  if (entry == nullptr) {
    sqlite3_stmt* raw = nullptr;
    const int code = sqlite3_prepare_v3(handle_.get(), sql.data(), static_cast<int>(sql.size()),
                                        SQLITE_PREPARE_PERSISTENT, &raw, nullptr);
    // Owns the handle until it moves into the cache, so the early returns finalize it; this
    // deleter has no flag to clear.
    std::unique_ptr<sqlite3_stmt, FinalizeStatement> compiled(raw);
    if (code != SQLITE_OK) return fail(error_message());
    if (raw == nullptr) return fail("empty statement");
    cache_.push_back(std::make_unique<CachedStatement>(
        CachedStatement{std::string(sql), std::move(compiled), false}));
    entry = cache_.back().get();
  }
  entry->in_use = true;
  return Statement(handle_.get(), entry->handle.get(), &entry->in_use);
}

namespace {

Result<int64_t> first_int64(Result<Statement> statement) {
  if (!statement) return fail(std::move(statement).error());
  CUTLOOM_TRY(statement->step_to_row("query returned no rows"));
  return statement->column_int64(0);
}

}  // namespace

Result<int64_t> Connection::query_int64(std::string_view sql) { return first_int64(prepare(sql)); }

Result<int64_t> Connection::query_int64_cached(std::string_view sql) {
  return first_int64(prepare_cached(sql));
}

int64_t Connection::changes() const { return sqlite3_changes64(handle_.get()); }

int64_t Connection::last_insert_rowid() const { return sqlite3_last_insert_rowid(handle_.get()); }

std::string Connection::error_message() const { return sqlite3_errmsg(handle_.get()); }

bool Connection::autocommit() const { return sqlite3_get_autocommit(handle_.get()) != 0; }

// Goes through every statement on the handle, including those held by Statement objects elsewhere,
// and resets the ones that are mid-run. Their bindings stay, but a reader's next step() starts
// again at the first row.
void Connection::reset_running_statements() {
  sqlite3* db = handle_.get();
  for (sqlite3_stmt* s = sqlite3_next_stmt(db, nullptr); s != nullptr;
       s = sqlite3_next_stmt(db, s)) {
    if (sqlite3_stmt_busy(s) != 0) sqlite3_reset(s);
  }
}

Result<Transaction> Transaction::begin(Connection& connection) {
  // A deferred transaction takes no lock yet, so a busy store shows up at the first read or write
  // and not here.
  CUTLOOM_TRY(connection.exec("BEGIN DEFERRED"));
  return Transaction(&connection);
}

// The moved-from object gets null, so only one of the two rolls back.
Transaction::Transaction(Transaction&& other) noexcept
    : connection_(std::exchange(other.connection_, nullptr)) {}

Transaction::~Transaction() { rollback(); }

Status Transaction::commit() {
  if (connection_ == nullptr) return fail("transaction already finished");
  CUTLOOM_TRY(connection_->exec("COMMIT"));
  connection_ = nullptr;
  return ok();
}

void Transaction::rollback() {
  if (connection_ == nullptr) return;
  // Some errors (a full disk, an interrupt) make SQLite roll back by itself; a second
  // ROLLBACK would only fail.
  if (!connection_->autocommit()) (void)connection_->exec("ROLLBACK");
  connection_ = nullptr;
}

}  // namespace cutloom::database
