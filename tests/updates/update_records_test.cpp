/*
 * Compares the encoders for update status, download progress and startup progress with exact JSON
 * text, then checks that the tree builders give the same bytes once written out. Key names, key
 * order and explicit nulls are all part of the comparison, so any change to the format shows up
 * here.
 */
#include "updates/update_records.h"

#include <gtest/gtest.h>

#include "json/writer.h"

namespace cutloom::updates {
namespace {

TEST(UpdateRecordsTest, EveryKeyIsWrittenInOrderWithNullForAbsentValues) {
  EXPECT_EQ(encode_update_status({}), R"({"release":null,"checked":false,"startupFailed":false})");
  EXPECT_EQ(encode_update_status({Release{"0.9.0", std::nullopt}, true, false}),
            R"({"release":{"version":"0.9.0","notes":null},"checked":true,"startupFailed":false})");
  EXPECT_EQ(
      encode_update_status({Release{"0.9.0", "Исправления"}, true, true}),
      R"({"release":{"version":"0.9.0","notes":"Исправления"},"checked":true,"startupFailed":true})");
  // An unknown total is written as null and the key stays; a count of zero is still a number.
  EXPECT_EQ(encode_download_progress(DownloadProgress::downloading(0, std::nullopt)),
            R"({"phase":"downloading","downloaded":0,"total":null})");
  EXPECT_EQ(encode_download_progress(DownloadProgress::downloading(65536, 4194304)),
            R"({"phase":"downloading","downloaded":65536,"total":4194304})");
  // This phase has no counts, so the keys are left out and not set to null.
  EXPECT_EQ(encode_download_progress(DownloadProgress::installing()), R"({"phase":"installing"})");
  // Absent startup progress is a bare null, not an object with empty fields.
  EXPECT_EQ(encode_startup_progress(std::nullopt), "null");
  EXPECT_EQ(encode_startup_progress(StartupProgress::checking()), R"({"phase":"checking"})");
  // The download record is nested whole under "progress", with its own phase beside the outer one.
  EXPECT_EQ(
      encode_startup_progress(
          StartupProgress::updating("0.9.0", DownloadProgress::downloading(0, std::nullopt))),
      R"({"phase":"updating","version":"0.9.0","progress":{"phase":"downloading","downloaded":0,"total":null}})");
  EXPECT_EQ(
      encode_startup_progress(StartupProgress::updating("0.9.0", DownloadProgress::installing())),
      R"({"phase":"updating","version":"0.9.0","progress":{"phase":"installing"}})");
}

TEST(UpdateRecordsTest, EventTreesHoldTheSameBytes) {
  // The text encoder and the tree builder are separate entry points for one record, so a key added
  // to one has to be added to the other in the same place.
  UpdateStatus status{Release{"0.9.0", std::nullopt}, true, false};
  EXPECT_EQ(json::write_json(update_status_json(status)), encode_update_status(status));
  auto updating = StartupProgress::updating("1.0.0", DownloadProgress::downloading(7, 9));
  EXPECT_EQ(json::write_json(startup_progress_json(updating)), encode_startup_progress(updating));
}

}  // namespace
}  // namespace cutloom::updates
