// The thin RAII layer over SQLite that every module of the back end uses for the one store
// connection (and the read-only connections of backups).
//
// Connection owns a sqlite3 handle, Statement a prepared statement, Transaction a
// "BEGIN DEFERRED" that rolls back when it is destroyed uncommitted. A query run over
// and over (a page of history, the statements of every tick) keeps its compiled statement
// on the connection with prepare_cached: compiling it costs more than running it. Every
// failure is a Result carrying the store's own text (sqlite3_errmsg), so callers can pass
// it on unchanged. None of these types lock anything: the tracker's connection is opened without
// SQLite's mutex and is used only with the tracker lock held; a Statement must not outlive
// its Connection. Nothing here throws.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

struct sqlite3;
struct sqlite3_stmt;

namespace cutloom::database {

// Ends a Statement's use of its handle: finalizes it, or, for a statement of the
// connection's cache, resets and unbinds it and hands it back.
struct FinalizeStatement {
  bool* cached_in_use = nullptr;
  void operator()(sqlite3_stmt* statement) const;
};

class Statement {
 public:
  Statement() = default;

  // Parameters are numbered from 1, as in SQLite.
  Status bind(int index, int64_t value);
  Status bind(int index, std::string_view value);
  Status bind(int index, const char* value) { return bind(index, std::string_view(value)); }
  Status bind(int index, const std::string& value) { return bind(index, std::string_view(value)); }
  Status bind(int index, const std::optional<int64_t>& value);
  Status bind(int index, const std::optional<std::string>& value);
  Status bind_null(int index);

  // One step: true when a row is ready to be read, false when the statement is done.
  Result<bool> step();
  // Steps a statement that returns no row (or whose rows do not matter) to its end.
  Status run();
  // Steps to the row a query must give: the store's failure, or `missing` when there is none.
  Status step_to_row(std::string_view missing);
  // Makes the statement ready to run again; bindings are kept. The error of a failed step
  // was already returned by step(), so there is nothing to report here.
  void reset();

  // Columns are numbered from 0. Reads are meaningful only after step() gave true.
  int column_count() const;
  bool column_is_null(int index) const;
  int64_t column_int64(int index) const;
  std::string column_text(int index) const;
  std::optional<int64_t> column_optional_int64(int index) const;
  std::optional<std::string> column_optional_text(int index) const;

  // The same reads for records whose columns must hold their declared type: a value of
  // another storage class (text where an integer belongs, a real, null where a value is
  // required) fails with a conversion error naming the column, instead of being coerced.
  Result<int64_t> integer_column(int index) const;
  Result<std::optional<int64_t>> optional_integer_column(int index) const;
  Result<std::string> text_column(int index) const;
  Result<std::optional<std::string>> optional_text_column(int index) const;

  explicit operator bool() const { return handle_ != nullptr; }

 private:
  friend class Connection;
  Statement(sqlite3* db, sqlite3_stmt* statement, bool* cached_in_use = nullptr)
      : db_(db), handle_(statement, FinalizeStatement{cached_in_use}) {}
  Status check(int code) const;
  // Fails unless column `index` holds `type` (an SQLITE_* storage class).
  Status expect_type(int index, int type) const;

  sqlite3* db_ = nullptr;
  std::unique_ptr<sqlite3_stmt, FinalizeStatement> handle_;
};

class Connection {
 public:
  Connection() = default;

  // Opens the database at `path` with the given SQLITE_OPEN_* flags. A path that holds a
  // NUL character or is not valid UTF-8 is refused rather than cut short.
  static Result<Connection> open(std::string_view path, int flags);

  // Runs a batch of statements separated by semicolons.
  Status exec(std::string_view sql);
  Status set_busy_timeout(int milliseconds);
  Result<Statement> prepare(std::string_view sql);
  // The same statement, compiled once and kept until the connection closes. For the
  // program's own constant texts only: each distinct text stays for good. While one is
  // in use, another prepare_cached of the same text compiles a fresh statement.
  Result<Statement> prepare_cached(std::string_view sql);

  // The first column of the first row of a query, which must give a row; the second keeps
  // the compiled statement as prepare_cached does.
  Result<int64_t> query_int64(std::string_view sql);
  Result<int64_t> query_int64_cached(std::string_view sql);

  // Rows changed by the last INSERT, UPDATE or DELETE.
  int64_t changes() const;
  int64_t last_insert_rowid() const;
  // The store's text for the last failure on this connection.
  std::string error_message() const;
  // Whether no transaction is open.
  bool autocommit() const;
  // Resets every statement of the connection that is still running: one that stopped on
  // an error (a busy write stays resumable and counts as in progress, so every later
  // COMMIT on the connection would fail) or one left before its last row. For a caller
  // that owns the connection's whole use at that moment and has just failed.
  void reset_running_statements();

  sqlite3* handle() const { return handle_.get(); }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  struct Close {
    void operator()(sqlite3* db) const;
  };
  struct CachedStatement {
    std::string sql;
    std::unique_ptr<sqlite3_stmt, FinalizeStatement> handle;
    bool in_use = false;
  };
  std::unique_ptr<sqlite3, Close> handle_;
  // Declared after the handle, so the statements are finalized before it closes; each
  // entry is allocated on its own, so a Statement's pointer to its flag stays valid.
  std::vector<std::unique_ptr<CachedStatement>> cache_;
};

class Transaction {
 public:
  // "BEGIN DEFERRED" on the connection, which must outlive the transaction.
  static Result<Transaction> begin(Connection& connection);

  Transaction(Transaction&& other) noexcept;
  Transaction& operator=(Transaction&&) = delete;
  Transaction(const Transaction&) = delete;
  ~Transaction();

  // After a failed commit the transaction is still open and is rolled back on destruction.
  Status commit();
  // Rolls back now; afterwards the destructor does nothing.
  void rollback();

 private:
  explicit Transaction(Connection* connection) : connection_(connection) {}
  Connection* connection_;
};

}  // namespace cutloom::database
