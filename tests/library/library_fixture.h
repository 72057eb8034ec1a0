// LibraryFixture: a tracker behind its mutex over a fresh store, with a fake host, clock
// and process starter, and small helpers to stage executables on disk and to read the
// library's rows back as text.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "catalog/matching.h"
#include "support/fake_starter.h"
#include "support/store_fixtures.h"
#include "tracker/tracker_harness.h"

namespace cutloom::testing {

class LibraryFixture : public ::testing::Test {
 protected:
  LibraryFixture() : mutex(harness.share()) { harness.t().starter = &starter; }

  // An executable file under the temporary folder, its folders made; its path.
  std::string stage(const std::string& relative) {
    const auto path = harness.dir.path() / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << "MZ";
    return path.string();
  }
  std::vector<std::string> rows(const std::string& sql) { return query_rows(harness.db(), sql); }
  void exec(const std::string& sql) { harness.exec(sql); }
  tracker::Tracker& t() { return harness.t(); }

  TrackerHarness harness;
  FakeStarter starter;
  tracker::TrackerMutex& mutex;
};

inline std::string catalog_key(const std::string& path) { return catalog::path_key(path); }

template <class T>
std::string error_of(const Result<T>& result) {
  return result ? std::string("ok") : result.error();
}

}  // namespace cutloom::testing
