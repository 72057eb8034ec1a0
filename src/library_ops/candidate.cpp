#include "library_ops/candidate.h"

namespace cutloom::library {

namespace kind = json::kind;
using json::Missing;

const json::RecordSpec<Candidate>& candidate_spec() {
  static const json::RecordSpec<Candidate> spec(
      "struct Candidate",
      {json::field<&Candidate::app_id, kind::Text>("appId", Missing::kRequired),
       json::field<&Candidate::name, kind::Text>("name", Missing::kRequired),
       json::field<&Candidate::category_id, kind::Text>("categoryId", Missing::kRequired),
       json::field<&Candidate::path, kind::Text>("path", Missing::kRequired)});
  return spec;
}

}  // namespace cutloom::library
