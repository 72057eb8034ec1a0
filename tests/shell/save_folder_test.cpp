#include "shell/save_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"

namespace cutloom::shell {
namespace {

TEST(SaveDialogFolder, TakesTheProposedFolderThenDocumentsThenHome) {
  testing::TempDir dir;
  const std::string home = dir.path().string();
  const std::string documents = (dir.path() / "Документы").string();
  const std::string reports = (dir.path() / "reports").string();
  std::filesystem::create_directory(documents);
  std::filesystem::create_directory(reports);
  const std::string missing = (dir.path() / "missing").string();
  struct Case {
    std::string proposed, documents, home, folder;
  };
  const Case cases[] = {
      // The pages' bare names open in the documents folder.
      {"cutloom-2026-12-27.sqlite3", documents, home, documents},
      {"", documents, home, documents},
      // A proposed path in an existing folder opens there.
      {reports + "/cutloom-report.pdf", documents, home, reports},
      // A proposed folder that is gone, or a relative one, counts as none.
      {missing + "/cutloom-report.pdf", documents, home, documents},
      {"reports/cutloom-report.pdf", documents, home, documents},
      // No documents folder (or only a relative or missing one): home.
      {"cutloom.csv", "", home, home},
      {"cutloom.csv", missing, home, home},
      {"cutloom.csv", "Documents", home, home},
      // Nothing known: the toolkit's choice.
      {"cutloom.csv", "", "", ""},
      {"cutloom.csv", missing, missing, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(save_dialog_folder(c.proposed, c.documents, c.home), c.folder)
        << c.proposed << " | " << c.documents << " | " << c.home;
  }
}

}  // namespace
}  // namespace cutloom::shell
