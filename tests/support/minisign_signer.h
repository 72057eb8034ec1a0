// MinisignSigner: a fresh minisign key pair made by Debian's minisign tool in a folder of
// its own, and signatures by it in the form a release manifest carries (base64 of the
// signature file). No secret key is ever part of the repository: each signer makes its
// own, and its folder goes with it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "support/temp_dir.h"

namespace cutloom::testing {

class MinisignSigner {
 public:
  // Makes the key pair (minisign -G -W); fails with the tool's exit status.
  static Result<MinisignSigner> make();
  MinisignSigner(MinisignSigner&&) = default;

  // base64 of the public-key file: the form of the `pubkey` setting.
  const std::string& public_key_base64() const { return public_key_; }

  // base64 of a signature file over `bytes` with `trusted_comment`; "ED" (prehashed)
  // unless `legacy` asks for "Ed" (minisign -l).
  Result<std::string> sign(const std::vector<std::uint8_t>& bytes,
                           const std::string& trusted_comment, bool legacy = false) const;

 private:
  MinisignSigner() : folder_(std::make_unique<TempDir>()) {}
  std::unique_ptr<TempDir> folder_;
  std::string public_key_;
};

// Standard base64 with padding.
std::string encode_base64(const std::string& bytes);

}  // namespace cutloom::testing
