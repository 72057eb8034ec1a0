/*
 * Maps the update records to JSON through field lists, each built once on first use and shared by
 * the text encoders and the tree builders, so both forms have the same keys in the same order.
 * Records tagged by phase are first copied into small private structs, one per phase form, and it
 * is the choice of struct that decides which keys appear. A new field therefore has to be added to
 * the struct, its list and the code that fills it.
 */
#include "updates/update_records.h"

namespace cutloom::updates {
namespace {

using json::field;
namespace kind = json::kind;

// The phase names are the records' tags; the rest of each record follows its phase.
struct PhaseText {
  // Carries the phase alone, so it serves both "installing" and "checking".
  std::string phase;
};

// The member order matters, as the struct is filled by position with the phase text first.
struct DownloadingRecord {
  std::string phase = "downloading";
  std::uint64_t downloaded = 0;
  std::optional<std::uint64_t> total;
};

struct UpdatingRecord {
  std::string phase = "updating";
  std::string version;
  DownloadProgress progress;
};

// The list is a function-local static: it is built on first use, thread-safely, and the returned
// reference stays valid until the program ends.
const json::RecordSpec<PhaseText>& phase_spec() {
  static const json::RecordSpec<PhaseText> spec("struct Phase",
                                                {field<&PhaseText::phase, kind::Text>("phase")});
  return spec;
}

const json::RecordSpec<DownloadingRecord>& downloading_spec() {
  static const json::RecordSpec<DownloadingRecord> spec(
      "struct Downloading", {field<&DownloadingRecord::phase, kind::Text>("phase"),
                             field<&DownloadingRecord::downloaded, kind::U64>("downloaded"),
                             field<&DownloadingRecord::total, kind::OptionalU64>("total")});
  return spec;
}

// Copies the counters without looking at the phase, so callers must handle kInstalling first. With
// 512 of 2048 bytes loaded the record is {"phase":"downloading","downloaded":512,"total":2048}; an
// unknown total is written as null.
DownloadingRecord downloading_of(const DownloadProgress& progress) {
  return {"downloading", progress.downloaded, progress.total};
}

// DownloadProgress as a field of StartupProgress: written through its phase's list.
// Nothing reads these records back, so reading accepts only the downloading form.
struct ProgressKind {
  using type = DownloadProgress;
  static constexpr bool optional = false;
  static Result<type> from_value(const json::Value& value) {
    // The phase text that was read is not compared with "downloading"; the result gets that phase
    // whatever the text says.
    auto record = CUTLOOM_TRY(json::read_record(value, downloading_spec()));
    return DownloadProgress::downloading(record.downloaded, record.total);
  }
  static json::TextResult<type> from_text(json::TextReader& reader) {
    auto record = json::read_record_text(reader, downloading_spec());
    if (!record) return std::unexpected(std::move(record).error());
    return DownloadProgress::downloading(record->downloaded, record->total);
  }
  static json::OrderedValue to_json(const type& value) {
    // The same choice of form is made in write and in encode_download_progress. The three must
    // stay in step, or events and texts would differ for one value.
    if (value.phase == DownloadProgress::Phase::kInstalling)
      return json::record_to_json(PhaseText{"installing"}, phase_spec());
    return json::record_to_json(downloading_of(value), downloading_spec());
  }
  template <class W>
  static void write(W& w, const type& value) {
    if (value.phase == DownloadProgress::Phase::kInstalling) {
      json::write_record(w, PhaseText{"installing"}, phase_spec());
    } else {
      json::write_record(w, downloading_of(value), downloading_spec());
    }
  }
};

// ProgressKind nests the download record, so an update at the installing step gives
// {"phase":"updating","version":"0.8.6","progress":{"phase":"installing"}}.
const json::RecordSpec<UpdatingRecord>& updating_spec() {
  static const json::RecordSpec<UpdatingRecord> spec(
      "struct Updating", {field<&UpdatingRecord::phase, kind::Text>("phase"),
                          field<&UpdatingRecord::version, kind::Text>("version"),
                          field<&UpdatingRecord::progress, ProgressKind>("progress")});
  return spec;
}

}  // namespace

const json::RecordSpec<Release>& record_spec(json::Of<Release>) {
  static const json::RecordSpec<Release> spec(
      "struct Release", {field<&Release::version, kind::Text>("version"),
                         field<&Release::notes, kind::OptionalText>("notes")});
  return spec;
}

// The page sees `startupFailed` in camel case, unlike the member's name; renaming the key changes
// what the page must read.
const json::RecordSpec<UpdateStatus>& record_spec(json::Of<UpdateStatus>) {
  static const json::RecordSpec<UpdateStatus> spec(
      "struct UpdateStatus",
      {field<&UpdateStatus::release, kind::Optional<kind::Record<Release>>>("release"),
       field<&UpdateStatus::checked, kind::Bool>("checked"),
       field<&UpdateStatus::startup_failed, kind::Bool>("startupFailed")});
  return spec;
}

std::string encode_update_status(const UpdateStatus& status) {
  // The reserve only spares reallocations for short records; longer notes still fit, as the string
  // grows.
  std::string out;
  out.reserve(128);
  json::append_record(out, status);
  return out;
}

std::string encode_download_progress(const DownloadProgress& progress) {
  std::string out;
  out.reserve(128);
  if (progress.phase == DownloadProgress::Phase::kInstalling) {
    json::append_record(out, PhaseText{"installing"}, phase_spec());
  } else {
    json::append_record(out, downloading_of(progress), downloading_spec());
  }
  return out;
}

std::string encode_startup_progress(const std::optional<StartupProgress>& progress) {
  // No value means that no start-up phase is recorded, and the page receives the JSON literal
  // null, not an empty text.
  if (!progress) return "null";
  std::string out;
  if (progress->phase == StartupProgress::Phase::kChecking) {
    json::append_record(out, PhaseText{"checking"}, phase_spec());
  } else {
    json::append_record(out, UpdatingRecord{"updating", progress->version, progress->progress},
                        updating_spec());
  }
  return out;
}

json::OrderedValue update_status_json(const UpdateStatus& status) {
  return json::record_to_json(status);
}

// Takes a present value, unlike encode_startup_progress, so the null case does not arise here. The
// phase choice matches that function's.
json::OrderedValue startup_progress_json(const StartupProgress& progress) {
  if (progress.phase == StartupProgress::Phase::kChecking) {
    return json::record_to_json(PhaseText{"checking"}, phase_spec());
  }
  return json::record_to_json(UpdatingRecord{"updating", progress.version, progress.progress},
                              updating_spec());
}

}  // namespace cutloom::updates
