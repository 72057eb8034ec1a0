// Candidate: one detected executable of a catalog application, the item of the scan's
// answer and the argument of `add_detected`, declared once for reading and writing.
//
// Platform-free and store-free, so that detection builds wherever its ports do. Pure
// data; any thread, no lock.
#pragma once

#include <string>

#include "json/record.h"

namespace cutloom::library {

// One detected executable of a catalog application (the scan's item and the argument of
// `add_detected`).
struct Candidate {
  std::string app_id;
  std::string name;
  std::string category_id;
  std::string path;

  friend bool operator==(const Candidate&, const Candidate&) = default;
};

const json::RecordSpec<Candidate>& candidate_spec();

}  // namespace cutloom::library

template <>
struct cutloom::json::RecordOf<cutloom::library::Candidate> {
  static const RecordSpec<library::Candidate>& spec() { return library::candidate_spec(); }
};
