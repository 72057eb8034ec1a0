#include "recovery/backup_scheduler.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "tracker/tracker_harness.h"

namespace cutloom::recovery {
namespace {

namespace fs = std::filesystem;

class BackupSchedulerTest : public ::testing::Test {
 protected:
  BackupRound round() { return run_backup_round(recovery_, mutex_, h_.clock, state_); }

  std::optional<std::string> remembered() { return **recovery_.automatic_error.lock(); }

  std::vector<std::string> copies() {
    std::vector<std::string> names;
    const auto entries = list_backups(recovery_.backups_folder).value();
    for (const auto& entry : entries) names.push_back(entry.id);
    return names;
  }

  testing::TrackerHarness h_;
  Recovery recovery_{h_.dir.path() / "backups", h_.dir.path() / "cutloom.sqlite3"};
  tracker::TrackerMutex& mutex_ = h_.share();
  BackupSchedulerState state_;
};

TEST_F(BackupSchedulerTest, OneCopyPerLocalDateWhileSwitchedOn) {
  const std::string today =
      "auto-" + calendar::format_date(calendar::local_date(h_.clock.unix_seconds())) + ".sqlite3";
  h_.t().settings.automatic_backups = false;
  ASSERT_EQ(round(), BackupRound::kContinue);
  EXPECT_TRUE(copies().empty());

  h_.t().settings.automatic_backups = true;
  ASSERT_EQ(round(), BackupRound::kContinue);
  EXPECT_EQ(copies(), std::vector<std::string>{today});
  // The same day again: the thread does not even look.
  fs::remove(recovery_.backups_folder / today);
  ASSERT_EQ(round(), BackupRound::kContinue);
  EXPECT_TRUE(copies().empty());

  // A new run on the same day finds the file and keeps it.
  std::ofstream(recovery_.backups_folder / today) << "earlier";
  BackupSchedulerState restarted;
  ASSERT_EQ(run_backup_round(recovery_, mutex_, h_.clock, restarted), BackupRound::kContinue);
  EXPECT_EQ(fs::file_size(recovery_.backups_folder / today), 7u);
  EXPECT_TRUE(restarted.last_copy.has_value());

  h_.clock.advance(86'400);
  ASSERT_EQ(round(), BackupRound::kContinue);
  EXPECT_EQ(copies().size(), 2u);
}

TEST_F(BackupSchedulerTest, FailureIsRememberedUntilACopyWorks) {
  // A regular file where the folder should be: the folder cannot be created.
  std::ofstream(recovery_.backups_folder) << "in the way";
  ASSERT_EQ(round(), BackupRound::kContinue);
  const auto error = remembered();
  ASSERT_TRUE(error.has_value());
  EXPECT_NE(error->find("(os error"), std::string::npos) << *error;
  EXPECT_FALSE(state_.last_copy.has_value());

  // Switched off, the error stays; switched on again with the folder usable, it clears.
  h_.t().settings.automatic_backups = false;
  fs::remove(recovery_.backups_folder);
  ASSERT_EQ(round(), BackupRound::kContinue);
  EXPECT_EQ(remembered(), error);
  h_.t().settings.automatic_backups = true;
  ASSERT_EQ(round(), BackupRound::kContinue);
  EXPECT_EQ(remembered(), std::nullopt);
  EXPECT_EQ(copies().size(), 1u);
}

TEST_F(BackupSchedulerTest, EndsWhenTheTrackerIsClosedOrPoisoned) {
  h_.t().closed = true;
  EXPECT_EQ(round(), BackupRound::kStop);
  h_.t().closed = false;
  mutex_.poison();
  EXPECT_EQ(round(), BackupRound::kStop);
  // The thread's body returns by itself then.
  run_backup_scheduler(recovery_, mutex_, h_.clock, std::chrono::milliseconds(1));
  EXPECT_TRUE(copies().empty());
}

}  // namespace
}  // namespace cutloom::recovery
