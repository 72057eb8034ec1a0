// The store's schema as six migration batches, step 1 to step 6 in order.
//
// Each batch is run whole by migrate_store (store.cpp) inside its one transaction; the
// fixture builder of the tests runs the first N of them to make a store of an older
// version. The text is constant data; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace cutloom::database {

// The version a store has after all migrations.
inline constexpr int kSchemaVersion = 6;

// The header tag of the format: the ASCII letters "QZKW", most significant byte first.
inline constexpr int64_t kApplicationIdTag =
    (int64_t{'Q'} << 24) | (int64_t{'Z'} << 16) | (int64_t{'K'} << 8) | int64_t{'W'};

// The statements of one step (1 to kSchemaVersion), or an empty text outside that range.
std::string_view migration_batch(int step);

// Every index a store of the current version holds, as the steps create them (one left
// out when a later step drops it), each written `CREATE [UNIQUE] INDEX IF NOT EXISTS`:
// run on any store of the current version, they bring back exactly the indexes it lost.
const std::vector<std::string>& current_index_statements();

}  // namespace cutloom::database
