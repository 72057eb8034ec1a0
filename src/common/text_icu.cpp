/*
 * Lower-casing goes through ICU in at most two passes: the first uses a buffer slightly larger
 * than the source, the second the exact size ICU asked for.
 */
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include "common/text_case.h"

namespace cutloom::text::detail {

std::u16string lower_utf16(std::u16string_view source) {
  std::u16string lowered(source.size() + 8, u'\0');
  UErrorCode status = U_ZERO_ERROR;
  int32_t needed =
      u_strToLower(reinterpret_cast<UChar*>(lowered.data()), static_cast<int32_t>(lowered.size()),
                   reinterpret_cast<const UChar*>(source.data()),
                   static_cast<int32_t>(source.size()), "", &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    lowered.assign(static_cast<std::size_t>(needed), u'\0');
    // ICU functions return at once when the status already holds a failure, so it must be cleared
    // before the second pass.
    status = U_ZERO_ERROR;
    needed = u_strToLower(reinterpret_cast<UChar*>(lowered.data()), needed,
                          reinterpret_cast<const UChar*>(source.data()),
                          static_cast<int32_t>(source.size()), "", &status);
  }
  // An exact fit leaves no room for a terminator, which ICU reports as a warning, not a failure.
  if (U_FAILURE(status)) return std::u16string(source);
  lowered.resize(static_cast<std::size_t>(needed));
  return lowered;
}

bool is_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

}  // namespace cutloom::text::detail
