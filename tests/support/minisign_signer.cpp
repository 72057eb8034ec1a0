/*
 * Drives the command-line minisign tool through the shell and hands back its output files as
 * base64. make() must come first: it readies libsodium and leaves key.pub and key.sec in the
 * signer's folder, where sign() later finds the secret key. sign() uses fixed file names there, so
 * each call replaces the payload and signature of the one before.
 */
#include "support/minisign_signer.h"

#include <sodium.h>

#include <cstdlib>

#include "support/file_text.h"

namespace cutloom::testing {
namespace {

// The arguments are the signer's own file names and a comment without quotes, never
// outside input, so one command line per call is enough here.
Status run_minisign(const std::string& arguments) {
  std::string command = "minisign " + arguments + " >/dev/null 2>&1 </dev/null";
  int status = std::system(command.c_str());
  // This is the raw status of std::system, not the exit code: on Linux an exit code of 1 arrives
  // as 256.
  if (status != 0)
    return fail("minisign " + arguments + " ended with status " + std::to_string(status));
  return ok();
}

}  // namespace

std::string encode_base64(const std::string& bytes) {
  // The macro's length includes the NUL: three bytes need 5 characters here and 4 after the
  // resize; empty input ends as an empty string.
  std::string out(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  out.resize(out.size() - 1);  // the terminating NUL
  return out;
}

Result<MinisignSigner> MinisignSigner::make() {
  if (sodium_init() < 0) return fail("libsodium could not be initialised");
  MinisignSigner signer;
  const auto& folder = *signer.folder_;
  CUTLOOM_TRY(run_minisign("-G -W -f -p '" + folder.file("key.pub") + "' -s '" +
                           folder.file("key.sec") + "'"));
  signer.public_key_ = encode_base64(read_file_text(folder.file("key.pub")));
  return signer;
}

Result<std::string> MinisignSigner::sign(const std::vector<std::uint8_t>& bytes,
                                         const std::string& trusted_comment, bool legacy) const {
  const auto& folder = *folder_;
  auto file = folder.file("payload.bin");
  write_file_text(file, std::string(bytes.begin(), bytes.end()));
  // Without this, a signature left by an earlier call could be read as the new one.
  std::filesystem::remove(file + ".minisig");
  CUTLOOM_TRY(run_minisign(std::string("-S ") + (legacy ? "-l " : "") + "-s '" +
                           folder.file("key.sec") + "' -m '" + file + "' -t '" + trusted_comment +
                           "' -x '" + file + ".minisig'"));
  return encode_base64(read_file_text(file + ".minisig"));
}

}  // namespace cutloom::testing
