/*
 * Writes CSV and PDF exports into temporary directories and checks both the returned error and
 * what is left on disk. The path is judged first, then the file is created only if nothing has
 * that name, and a write that fails part way removes its file. The PDF worker also checks the
 * bytes, and the project export reads its data through the tracker mutex.
 */
#include "projects/export.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "projects/projects.h"
#include "support/temp_dir.h"
#include "tracker/tracker_harness.h"

namespace cutloom::projects {
namespace {

namespace fs = std::filesystem;

// A file that can't be opened also gives an empty string, so the tests use fs::exists to prove
// absence.
std::string contents(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream out;
  out << in.rdbuf();
  return out.str();
}

TEST(WriteExportFile, ChecksThePathBeforeWritingANewFile) {
  testing::TempDir dir;
  // The flag says whether the path is accepted. It must be absolute and end in the extension, in
  // either case, with something before it: "a..csv" passes, ".csv" doesn't. The accepted names
  // differ because an existing file would be refused.
  const std::vector<std::pair<std::string, bool>> paths = {
      {dir.file("report.csv"), true},
      {dir.file("report.CSV"), true},
      {dir.file("a..csv"), true},
      {dir.file("report.csv.txt"), false},
      {dir.file(".csv"), false},
      {dir.file("report.csvx"), false},
      {dir.file("report"), false},
      {dir.file(".."), false},
      {dir.path().string() + "/", false},
      {"report.csv", false},
      {"./report.csv", false},
  };
  for (const auto& [path, accepted] : paths) {
    auto written = write_export_file(path, "csv", "x");
    if (accepted) {
      EXPECT_TRUE(written.has_value()) << path << ": " << written.error();
    } else {
      EXPECT_EQ(written.error(), "Выберите новый файл CSV.") << path;
    }
  }
  EXPECT_EQ(write_export_file("relative.pdf", "pdf", "x").error(), "Выберите новый файл PDF.");
  // A relative path would have landed in the process's working directory, outside the temporary
  // one.
  EXPECT_FALSE(fs::exists("relative.pdf"));
  EXPECT_FALSE(fs::exists("report.csv"));
}

TEST(WriteExportFile, NeverOverwritesOrFollowsALink) {
  testing::TempDir dir;
  const std::string existing = dir.file("old.csv");
  // The unnamed stream closes at the end of this statement, so "keep" is on disk before the export
  // is tried.
  std::ofstream(existing) << "keep";
  EXPECT_EQ(write_export_file(existing, "csv", "new").error(), "File exists (os error 17)");
  EXPECT_EQ(contents(existing), "keep");

  const std::string link = dir.file("link.csv");
  const std::string target = dir.file("target.csv");
  // The link's target doesn't exist, so an open that followed the link would create it.
  fs::create_symlink(target, link);
  EXPECT_EQ(write_export_file(link, "csv", "x").error(), "File exists (os error 17)");
  EXPECT_FALSE(fs::exists(target));

  EXPECT_EQ(write_export_file(dir.file("no/x.csv"), "csv", "x").error(),
            "No such file or directory (os error 2)");
  // Length 12 is 6 bytes of "/tmp/a", the NUL and 5 of "b.csv". A C call would stop at the NUL and
  // see another path.
  EXPECT_FALSE(write_export_file(std::string("/tmp/a\0b.csv", 12), "csv", "x").has_value());
}

// A file-size limit cuts the write short: the partial file goes again.
TEST(WriteExportFile, AFailedWriteLeavesNothing) {
  testing::TempDir dir;
  const std::string file = dir.file("big.csv");
  // The size limit holds for a whole process, so it is set in a child and the test runner keeps
  // its own.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // By default SIGXFSZ kills the process. When it is ignored, the write past 4096 bytes fails
    // with error 27 and the cleanup can run.
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    auto written = write_export_file(file, "csv", std::string(100000, 'x'));
    // _exit skips destructors and exit handlers, so the child doesn't tear down its copies of dir
    // and the test framework.
    _exit(!written && written.error() == "File too large (os error 27)" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(fs::exists(file));
}

TEST(SaveProjectPdf, TakesOnlyPdfBytesUpTo64MiB) {
  testing::TempDir dir;
  // Pads with spaces, or cuts, to exactly size bytes.
  auto bytes = [](std::string_view text, std::size_t size) {
    std::vector<uint8_t> out(text.begin(), text.end());
    out.resize(size, ' ');
    return out;
  };
  // "%PDF" lacks the fifth byte of the "%PDF-" signature, and the last entry is one byte over the
  // limit.
  const std::vector<std::vector<uint8_t>> refused = {
      bytes("%PDF", 4), bytes("%PDX-1.7", 100), bytes("", 0), bytes("%PDF-", kMaxPdfBytes + 1)};
  for (const auto& refused_bytes : refused) {
    EXPECT_EQ(save_project_pdf_worker(dir.file("r.pdf"), refused_bytes).error(), kPdfMessage);
    EXPECT_FALSE(fs::exists(dir.file("r.pdf")));
  }
  ASSERT_TRUE(save_project_pdf_worker(dir.file("five.pdf"), bytes("%PDF-", 5)));
  EXPECT_EQ(contents(dir.file("five.pdf")), "%PDF-");
  // The limit itself is still allowed.
  ASSERT_TRUE(save_project_pdf_worker(dir.file("full.PDF"), bytes("%PDF-1.7", kMaxPdfBytes)));
  EXPECT_EQ(fs::file_size(dir.file("full.PDF")), kMaxPdfBytes);
  EXPECT_EQ(save_project_pdf_worker(dir.file("x.csv"), bytes("%PDF-", 9)).error(),
            "Выберите новый файл PDF.");
}

TEST(ExportProject, WritesTheCsvAfterReleasingTheLock) {
  testing::TrackerHarness h;
  testing::TempDir dir;
  h.exec("INSERT INTO projects (id, name) VALUES ('A', 'Alpha')");
  auto& mutex = h.share();
  ASSERT_TRUE(export_project_worker(mutex, "A", 0, 10, dir.file("a.csv")));
  // The project has no sessions, so 179 bytes is the length of a report without any work.
  EXPECT_EQ(contents(dir.file("a.csv")).size(), 179u);
  EXPECT_EQ(export_project_worker(mutex, "B", 0, 10, dir.file("b.csv")).error(), kProjectNotFound);
  // An empty period, with start equal to end, is refused as well.
  EXPECT_EQ(export_project_worker(mutex, "A", 10, 10, dir.file("b.csv")).error(),
            "Конец периода должен быть позже начала.");
  EXPECT_FALSE(fs::exists(dir.file("b.csv")));
  mutex.poison();
  EXPECT_EQ(export_project_worker(mutex, "A", 0, 10, dir.file("c.csv")).error(),
            tracker::kTrackerUnavailable);
}

}  // namespace
}  // namespace cutloom::projects
