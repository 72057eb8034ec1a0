// Records: a struct's JSON form declared once, and the reading and writing that follow
// from it.
//
// A record module lists its fields once, in declared order, with their JSON key, their
// kind (json/reader.h) and what a missing field means. Everything else comes from that
// one list:
//   - reading from a parsed value in object form (keys in any order, unknown keys
//     ignored) or array form (fields by position): `read_record`, `kind::Record<R>` as a
//     command argument, `kind::RecordArray<R>` for arrays of them;
//   - reading straight from a JSON text with positions in the refusals:
//     `parse_record_text`, `read_record_text`;
//   - writing the object with the keys in declared order, either streamed into a text
//     (`append_record`, `write_record_json`: what answers use, no tree is built) or as an
//     ordered tree (`record_to_json`, or `OrderedValue(record)`); both give the same bytes
//     as write_json of the tree.
//
// Declaring a record is one function next to the struct, in the struct's namespace, found
// by the record's type (argument-dependent lookup on json::Of<R>):
//
//   // pricing.h
//   struct Pricing {
//     std::string currency;
//     std::optional<int64_t> rate;
//   };
//   const json::RecordSpec<Pricing>& record_spec(json::Of<Pricing>);
//
//   // pricing.cpp
//   const json::RecordSpec<Pricing>& record_spec(json::Of<Pricing>) {
//     using json::field;
//     namespace kind = json::kind;
//     static const json::RecordSpec<Pricing> spec(
//         "struct Pricing", {field<&Pricing::currency, kind::Text>("currency"),
//                            field<&Pricing::rate, kind::OptionalI64>("hourlyRate")});
//     return spec;
//   }
//
// after which a command body may return a Pricing (or a vector or optional of them) and
// the answer is streamed from the list; `kind::Record<Pricing>` reads it as an argument
// and nests it as a field of another record, `kind::Array<K>` holds an array of any kind.
// `kind::Optional<K>` makes any kind optional (`OptionalText`, `OptionalI64` and
// `OptionalU64` are its common cases): absent for null or a missing key, written as its
// value or null. A field of a kind without `write` is streamed as the text of its tree,
// so every kind that reads and writes a tree also streams.
//
// Records tagged by a key (`{"kind":"trim","endAt":5}`) are described with TaggedSpec and
// read_tagged below. Reading starts from the RecordSpec's initial record (by default a
// value-initialised one), so a field that keeps its initial value when missing takes its
// default from there.
//
// Pure functions; any thread; no locks. The specs are built once, on first use, and read
// only afterwards.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/result.h"
#include "json/reader.h"
#include "json/text_reader.h"
#include "json/writer.h"

namespace cutloom::json {

// What a field's absence means.
enum class Missing {
  // Refused in both forms: "missing field `key`" / the invalid-length text.
  kRequired,
  // Keeps the initial value when its key is missing from an object; refused when an
  // array is too short to hold it (how optional fields without a default behave).
  kAbsentInObject,
  // Keeps the initial value in both forms.
  kDefault,
};

template <class R>
struct FieldSpec {
  std::string_view key;
  Missing missing;
  Status (*from_value)(const Value& value, R& record);
  TextResult<void> (*from_text)(TextReader& reader, R& record);
  OrderedValue (*to_json)(const R& record);
  // The streamed value: the most bytes it can take (fixed, or 0 when `bound` must look at
  // the value), then the bytes themselves.
  std::size_t max_bytes;
  void (*bound)(SizeBound& bound, const R& record);
  void (*write)(Cursor& cursor, const R& record);
};

// The tag by which a record module's `record_spec` is found (see the top of this file).
template <class R>
struct Of {};

namespace detail {
template <class M>
struct MemberOf;
template <class R, class T>
struct MemberOf<T R::*> {
  using record = R;
  using type = T;
};
}  // namespace detail

// One field: the member it fills, the kind it is read as, its key, and what its
// absence means.
template <auto Member, class Kind>
FieldSpec<typename detail::MemberOf<decltype(Member)>::record> field(
    std::string_view key, Missing missing = Missing::kDefault) {
  using R = typename detail::MemberOf<decltype(Member)>::record;
  static_assert(
      std::is_same_v<typename detail::MemberOf<decltype(Member)>::type, typename Kind::type>,
      "the kind must read into the member's type");
  return FieldSpec<R>{
      key,
      missing,
      [](const Value& value, R& record) -> Status {
        auto result = CUTLOOM_TRY(Kind::from_value(value));
        record.*Member = std::move(result);
        return ok();
      },
      [](TextReader& reader, R& record) -> TextResult<void> {
        auto result = read_kind_text<Kind>(reader);
        if (!result) return std::unexpected(std::move(result).error());
        record.*Member = std::move(*result);
        return {};
      },
      [](const R& record) -> OrderedValue { return Kind::to_json(record.*Member); },
      max_bytes_of<Kind>(),
      [](SizeBound& bound, const R& record) { write_kind<Kind>(bound, record.*Member); },
      [](Cursor& cursor, const R& record) { write_kind<Kind>(cursor, record.*Member); },
  };
}

template <class R>
class RecordSpec {
 public:
  // `text` is how refusals name the record ("struct Settings").
  RecordSpec(std::string text, std::vector<FieldSpec<R>> fields, R (*initial)() = nullptr)
      : text_(std::move(text)), fields_(std::move(fields)), initial_(initial) {
    length_text_ = text_ + " with " + std::to_string(fields_.size()) +
                   (fields_.size() == 1 ? " element" : " elements");
    // The bytes every record writes whatever its values: brackets, keys and the fields
    // of a fixed most length; only the others are measured record by record.
    fixed_bytes_ = fields_.empty() ? 2 : 1;
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      std::string opener(i == 0 ? "{" : ",");
      append_quoted(opener, fields_[i].key);
      opener += ':';
      fixed_bytes_ += opener.size() + fields_[i].max_bytes;
      if (fields_[i].max_bytes == 0) measured_.push_back(i);
      openers_.push_back(std::move(opener));
    }
  }

  const std::string& text() const { return text_; }
  // "struct X with N elements": what a too short array form is refused with.
  const std::string& length_text() const { return length_text_; }
  const std::vector<FieldSpec<R>>& fields() const { return fields_; }
  R initial() const { return initial_ ? initial_() : R{}; }
  // What the streamed object writes before field i's value: `{"key":` or `,"key":`.
  std::string_view opener(std::size_t i) const { return openers_[i]; }
  std::size_t fixed_bytes() const { return fixed_bytes_; }
  // The fields whose most length depends on the value.
  const std::vector<std::size_t>& measured() const { return measured_; }

  // The field whose key is exactly `key`, or nullptr for a key to ignore.
  const FieldSpec<R>* find(std::string_view key) const {
    for (const auto& f : fields_) {
      if (f.key == key) return &f;
    }
    return nullptr;
  }

 private:
  std::string text_;
  std::string length_text_;
  std::vector<FieldSpec<R>> fields_;
  std::vector<std::string> openers_;
  std::size_t fixed_bytes_ = 0;
  std::vector<std::size_t> measured_;
  R (*initial_)();
};

// The RecordSpec of a record type: its module's `record_spec(json::Of<R>)`. A type whose
// namespace cannot hold that function may specialise RecordOf instead.
template <class R>
struct RecordOf {
  static const RecordSpec<R>& spec() requires requires { record_spec(Of<R>{}); }
  { return record_spec(Of<R>{}); }
};

// Whether R is a declared record.
template <class R>
concept IsRecord = requires {
  RecordOf<R>::spec();
};

// Object form of a parsed value.
template <class R>
Result<R> read_record_map(const Value& value, const RecordSpec<R>& spec) {
  R record = spec.initial();
  std::vector<bool> seen(spec.fields().size(), false);
  for (auto it = value.begin(); it != value.end(); ++it) {
    const FieldSpec<R>* f = spec.find(it.key());
    if (f == nullptr) continue;
    seen[static_cast<std::size_t>(f - spec.fields().data())] = true;
    CUTLOOM_TRY(f->from_value(it.value(), record));
  }
  for (std::size_t i = 0; i < seen.size(); ++i) {
    if (!seen[i] && spec.fields()[i].missing == Missing::kRequired) {
      return fail(missing_field(spec.fields()[i].key));
    }
  }
  return record;
}

// Array form of a parsed value.
template <class R>
Result<R> read_record_seq(const Value& value, const RecordSpec<R>& spec) {
  R record = spec.initial();
  const auto& fields = spec.fields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i < value.size()) {
      CUTLOOM_TRY(fields[i].from_value(value[i], record));
    } else if (fields[i].missing != Missing::kDefault) {
      return fail(invalid_length(value.size(), spec.length_text()));
    }
  }
  if (value.size() > fields.size()) {
    return fail(invalid_length(value.size(), "fewer elements in array"));
  }
  return record;
}

// Either form; anything else is refused as an invalid type naming the record.
template <class R>
Result<R> read_record(const Value& value, const RecordSpec<R>& spec) {
  if (value.is_object()) return read_record_map(value, spec);
  if (value.is_array()) return read_record_seq(value, spec);
  return fail(invalid_type(describe_found(value), spec.text()));
}

// Which forms a reading accepts: both, or only the object form (the replies of a web
// service, which always sends objects).
enum class Form { kEither, kObjectOnly };

// Reads a record where the text reader stands, in either form (or objects only).
template <class R>
TextResult<R> read_record_text(TextReader& reader, const RecordSpec<R>& spec,
                               Form form = Form::kEither) {
  auto c = reader.parse_whitespace();
  if (!c) return std::unexpected(reader.peek_error("EOF while parsing a value"));
  if (form == Form::kObjectOnly && *c == '[') {
    return std::unexpected(reader.peek_error(invalid_type("sequence", spec.text())));
  }
  if (*c != '[' && *c != '{') {
    auto value = reader.parse_scalar(spec.text());
    if (!value) return std::unexpected(std::move(value).error());
    return std::unexpected(reader.error(invalid_type(describe_found(*value), spec.text())));
  }
  auto entered = reader.enter();
  if (!entered) return std::unexpected(std::move(entered).error());

  R record = spec.initial();
  const auto& fields = spec.fields();
  TextResult<void> body;
  bool first = true;
  if (*c == '[') {
    for (std::size_t i = 0; i < fields.size() && body; ++i) {
      auto more = reader.has_next_element(first);
      if (!more) {
        body = std::unexpected(std::move(more).error());
      } else if (*more) {
        body = fields[i].from_text(reader, record);
      } else if (fields[i].missing != Missing::kDefault) {
        body = std::unexpected(TextError{invalid_length(i, spec.length_text())});
      }
    }
  } else {
    std::vector<bool> seen(fields.size(), false);
    while (body) {
      auto more = reader.has_next_key(first);
      if (!more) {
        body = std::unexpected(std::move(more).error());
        break;
      }
      if (!*more) break;
      auto key = reader.parse_key();
      if (!key) {
        body = std::unexpected(std::move(key).error());
        break;
      }
      const FieldSpec<R>* f = spec.find(*key);
      if (f != nullptr) {
        auto index = static_cast<std::size_t>(f - fields.data());
        if (seen[index]) {
          body = std::unexpected(TextError{duplicate_field(f->key)});
          break;
        }
        seen[index] = true;
      }
      body = reader.parse_object_colon();
      if (body) body = f != nullptr ? f->from_text(reader, record) : reader.ignore_value();
    }
    for (std::size_t i = 0; body && i < fields.size(); ++i) {
      if (!seen[i] && fields[i].missing == Missing::kRequired) {
        body = std::unexpected(TextError{missing_field(fields[i].key)});
      }
    }
  }
  reader.leave();
  // The closing bracket is looked for even after a failure, which moves the position
  // of a refusal that has none yet past it.
  auto closed = *c == '[' ? reader.end_seq() : reader.end_map();
  if (!body) return std::unexpected(reader.fix_position(std::move(body).error()));
  if (!closed) return std::unexpected(std::move(closed).error());
  return record;
}

// A whole text holding one record, white space around it allowed; the failure is the
// text with its position.
template <class R>
Result<R> parse_record_text(std::string_view text, const RecordSpec<R>& spec,
                            Form form = Form::kEither) {
  TextReader reader(text);
  auto record = read_record_text(reader, spec, form);
  if (!record) return fail(record.error().text());
  auto end = reader.end();
  if (!end) return fail(end.error().text());
  return std::move(*record);
}

// The record as an object with its keys in declared order.
template <class R>
OrderedValue record_to_json(const R& record, const RecordSpec<R>& spec) {
  OrderedValue object = OrderedValue::object();
  for (const auto& f : spec.fields()) object[std::string(f.key)] = f.to_json(record);
  return object;
}

template <IsRecord R>
OrderedValue record_to_json(const R& record) {
  return record_to_json(record, RecordOf<R>::spec());
}

// Streams the record's object through a writer of json/writer.h; the same bytes as
// write_json(record_to_json(record, spec)).
template <class W, class R>
void write_record(W& w, const R& record, const RecordSpec<R>& spec) {
  const auto& fields = spec.fields();
  if constexpr (std::is_same_v<W, SizeBound>) {
    w.bytes += spec.fixed_bytes();
    for (std::size_t i : spec.measured()) fields[i].bound(w, record);
  } else {
    if (fields.empty()) {
      w.raw("{}");
      return;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      w.raw(spec.opener(i));
      fields[i].write(w, record);
    }
    w.raw("}");
  }
}

// Appends the record's object to `out`, written into room reserved for it at once.
template <class R>
void append_record(std::string& out, const R& record, const RecordSpec<R>& spec) {
  append_bounded(out, [&](auto& w) { write_record(w, record, spec); });
}

template <IsRecord R>
void append_record(std::string& out, const R& record) {
  append_record(out, record, RecordOf<R>::spec());
}

// The record's JSON text.
template <IsRecord R>
std::string write_record_json(const R& record) {
  std::string out;
  append_record(out, record);
  return out;
}

// Reads a JSON array where the text reader stands, each element with `read_one`; the
// refusal of an element keeps its own position.
template <class T, class ReadOne>
TextResult<std::vector<T>> read_array_text(TextReader& reader, ReadOne read_one) {
  constexpr std::string_view kExpected = "a sequence";
  auto c = reader.parse_whitespace();
  if (!c) return std::unexpected(reader.peek_error("EOF while parsing a value"));
  if (*c != '[') {
    auto value = reader.parse_scalar(kExpected);
    if (!value) return std::unexpected(std::move(value).error());
    return std::unexpected(reader.error(invalid_type(describe_found(*value), kExpected)));
  }
  auto entered = reader.enter();
  if (!entered) return std::unexpected(std::move(entered).error());
  std::vector<T> list;
  TextResult<void> body;
  bool first = true;
  while (body) {
    auto more = reader.has_next_element(first);
    if (!more) {
      body = std::unexpected(std::move(more).error());
    } else if (!*more) {
      break;
    } else if (auto item = read_one(reader)) {
      list.push_back(std::move(*item));
    } else {
      body = std::unexpected(std::move(item).error());
    }
  }
  reader.leave();
  auto closed = reader.end_seq();
  if (!body) return std::unexpected(reader.fix_position(std::move(body).error()));
  if (!closed) return std::unexpected(std::move(closed).error());
  return list;
}

// ---- internally tagged records ------------------------------------------------------
//
// An object whose key `tag` names its variant, the other keys being that variant's
// fields; or an array whose first element is the name and the rest the fields by
// position. Each variant reads its body (the object without the tag, or the array
// without its first element) with `read_struct_variant` or `read_unit_variant`.

template <class E>
struct TaggedVariant {
  std::string_view name;
  Result<E> (*read)(const Value& body);
};

template <class E>
struct TaggedSpec {
  std::string_view tag;
  // How refusals name the whole record ("internally tagged enum Edit").
  std::string text;
  std::vector<TaggedVariant<E>> variants;
};

template <class E>
Result<E> read_tagged(const Value& value, const TaggedSpec<E>& spec) {
  std::vector<std::string_view> names;
  for (const auto& v : spec.variants) names.push_back(v.name);
  auto variant_of = [&](const Value& name) -> Result<const TaggedVariant<E>*> {
    if (!name.is_string()) return fail(invalid_type(describe_found(name), "variant identifier"));
    for (const auto& v : spec.variants) {
      if (v.name == name.template get_ref<const std::string&>()) return &v;
    }
    return fail(unknown_variant(name.template get_ref<const std::string&>(), names));
  };
  if (value.is_object()) {
    auto tag = value.find(spec.tag);
    if (tag == value.end()) return fail(missing_field(spec.tag));
    auto variant = CUTLOOM_TRY(variant_of(*tag));
    Value body = value;
    body.erase(std::string(spec.tag));
    return variant->read(body);
  }
  if (value.is_array()) {
    if (value.empty()) return fail(missing_field(spec.tag));
    auto variant = CUTLOOM_TRY(variant_of(value.front()));
    return variant->read(Value(value.begin() + 1, value.end()));
  }
  return fail(invalid_type(describe_found(value), spec.text));
}

namespace detail {
inline std::string elements_in_sequence(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " element in sequence" : " elements in sequence");
}
}  // namespace detail

// The body of a variant with fields, described like a record (its text names the
// variant: "struct variant Edit::Trim").
template <class R>
Result<R> read_struct_variant(const Value& body, const RecordSpec<R>& spec) {
  if (body.is_array() && body.size() > spec.fields().size()) {
    return fail(invalid_length(body.size(), detail::elements_in_sequence(spec.fields().size())));
  }
  return read_record(body, spec);
}

// The body of a variant without fields: further keys are ignored, further elements not.
inline Status read_unit_variant(const Value& body) {
  if (body.is_array() && !body.empty()) {
    return fail(invalid_length(body.size(), detail::elements_in_sequence(0)));
  }
  return ok();
}

namespace kind {

template <class R>
struct Record {
  using type = R;
  static constexpr bool optional = false;
  static Result<type> from_value(const Value& value) {
    return read_record(value, RecordOf<R>::spec());
  }
  static TextResult<type> from_text(TextReader& reader) {
    return read_record_text(reader, RecordOf<R>::spec());
  }
  static OrderedValue to_json(const type& value) {
    return record_to_json(value, RecordOf<R>::spec());
  }
  template <class W>
  static void write(W& w, const type& value) {
    write_record(w, value, RecordOf<R>::spec());
  }
};

// A record in object form only, read straight from a text (a web service's reply): the
// array form that Record also takes is refused. Written as Record writes it.
template <class R>
struct Object : Record<R> {
  using type = R;
  static Result<type> from_value(const Value& value) {
    if (!value.is_object()) {
      return fail(invalid_type(describe_found(value), RecordOf<R>::spec().text()));
    }
    return read_record_map(value, RecordOf<R>::spec());
  }
  static TextResult<type> from_text(TextReader& reader) {
    return read_record_text(reader, RecordOf<R>::spec(), Form::kObjectOnly);
  }
};

// As Object, or absent for null and a missing key; read from the text in place, so that
// the object's own rules (a known key twice) hold inside it too.
template <class R>
struct OptionalObject : Optional<Object<R>> {
  static TextResult<std::optional<R>> from_text(TextReader& reader) {
    auto c = reader.parse_whitespace();
    if (c && *c == 'n') {
      auto null = reader.parse_scalar("null");
      if (!null) return std::unexpected(std::move(null).error());
      if (!null->is_null()) {
        return std::unexpected(reader.error(invalid_type(describe_found(*null), "a map")));
      }
      return std::optional<R>();
    }
    auto record = Object<R>::from_text(reader);
    if (!record) return std::unexpected(std::move(record).error());
    return std::optional<R>(std::move(*record));
  }
};

// A JSON array whose elements are each read and written as `Kind`; the first bad element
// is the refusal.
template <class Kind>
struct Array {
  using type = std::vector<typename Kind::type>;
  static constexpr bool optional = false;
  static constexpr std::string_view expected = "a sequence";
  static Result<type> from_value(const Value& value) {
    if (!value.is_array()) return fail(invalid_type(describe_found(value), expected));
    type list;
    list.reserve(value.size());
    for (const auto& element : value) {
      auto item = CUTLOOM_TRY(Kind::from_value(element));
      list.push_back(std::move(item));
    }
    return list;
  }
  static TextResult<type> from_text(TextReader& reader) {
    return read_array_text<typename Kind::type>(reader, read_kind_text<Kind>);
  }
  static OrderedValue to_json(const type& list) {
    OrderedValue array = OrderedValue::array();
    for (const auto& item : list) array.push_back(Kind::to_json(item));
    return array;
  }
  template <class W>
  static void write(W& w, const type& list) {
    w.raw("[");
    for (std::size_t i = 0; i < list.size(); ++i) {
      if (i != 0) w.raw(",");
      write_kind<Kind>(w, list[i]);
    }
    w.raw("]");
  }
};

template <class R>
using RecordArray = Array<Record<R>>;

// A JSON array of strings (start arguments, lists of ids).
using TextArray = Array<Text>;

}  // namespace kind
}  // namespace cutloom::json

// A record converts to an ordered tree like any other value: OrderedValue(record), and
// vectors or optionals of records, nest wherever a tree is built by hand.
namespace nlohmann {
template <class R>
requires cutloom::json::IsRecord<R>
struct adl_serializer<R, void> {
  static void to_json(ordered_json& out, const R& record) {
    out = cutloom::json::record_to_json(record);
  }
};
}  // namespace nlohmann
