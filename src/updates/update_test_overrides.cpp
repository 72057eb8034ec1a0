/*
 * Lets a test build take its public key from the environment and replace the installer's start
 * with a recorder that copies the file and writes down its arguments. Everything here is compiled
 * only with CUTLOOM_TEST_OVERRIDES.
 */
#include "updates/update_test_overrides.h"

#ifdef CUTLOOM_TEST_OVERRIDES

#include <cstdlib>
#include <fstream>

namespace cutloom::updates {
namespace {

// A variable set to an empty text counts as unset.
std::optional<std::string> variable(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

}  // namespace

std::optional<std::string> test_public_key() { return variable("CUTLOOM_TEST_UPDATE_PUBKEY"); }

std::optional<platform::InstallerStart> test_installer_record() {
  auto folder = variable("CUTLOOM_TEST_INSTALLER_RECORD");
  if (!folder) return std::nullopt;
  return record_installer_start(*folder);
}

platform::InstallerStart record_installer_start(const std::filesystem::path& folder) {
  // The folder is captured by value, since the returned function outlives this call.
  return [folder](const std::vector<std::string>& argv) -> Status {
    if (argv.empty()) return fail("no installer to record");
    // When the system package installer is started, the file of interest is its third argument;
    // otherwise it is the program itself.
    const std::string& file =
        argv[0] == platform::kSystemPackageInstaller && argv.size() > 2 ? argv[2] : argv[0];
    std::error_code error;
    // An error here is not tested by itself: without the folder the copy fails and reports it.
    std::filesystem::create_directories(folder, error);
    std::filesystem::copy_file(file, folder / "installer",
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error) return fail("cannot record the installer: " + error.message());
    std::ofstream out(folder / "argv", std::ios::trunc);
    for (const auto& argument : argv) out << argument << '\n';
    // Closed before the test, so that a failed final flush is noticed too.
    out.close();
    if (!out) return fail("cannot record the installer's arguments");
    return ok();
  };
}

}  // namespace cutloom::updates

#endif
