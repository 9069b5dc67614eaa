#include "page_args.hpp"

#include <cmath>
#include <cstdint>
#include <string>

#include "gobject_ptr.hpp"

namespace arkvale::shell::gtk {

namespace {

constexpr std::size_t kBytesPerNumber = 6;  // 48 bits: exact in a double
constexpr double kNumberLimit = 281474976710656.0;  // 2^48
// Far more than any request; a bound on what a malformed count may allocate.
constexpr double kMaxBytes = 16.0 * 1024 * 1024;

std::optional<double> whole_number(JSCValue* value) {
  if (jsc_value_is_number(value) == FALSE) return std::nullopt;
  const double number = jsc_value_to_double(value);
  if (!(number >= 0) || std::floor(number) != number) return std::nullopt;
  return number;
}

}  // namespace

std::optional<SecretText> take_packed_text(JSCValue* value) {
  if (jsc_value_is_array(value) == FALSE) return std::nullopt;
  GObjectPtr<JSCValue> length_value(jsc_value_object_get_property(value, "length"));
  const std::optional<double> length = whole_number(length_value.get());
  if (!length || *length < 1) return std::nullopt;
  const auto count = static_cast<std::size_t>(*length);

  GObjectPtr<JSCValue> zero(jsc_value_new_number(jsc_value_get_context(value), 0));
  // Reads element i and overwrites it where it lies.
  auto take = [&](std::size_t i) {
    GObjectPtr<JSCValue> element(jsc_value_object_get_property_at_index(value, static_cast<guint>(i)));
    std::optional<double> number = whole_number(element.get());
    jsc_value_object_set_property_at_index(value, static_cast<guint>(i), zero.get());
    return number;
  };

  const std::optional<double> size = take(0);
  bool valid = size && *size <= kMaxBytes && count == 1 + (static_cast<std::size_t>(*size) + kBytesPerNumber - 1) / kBytesPerNumber;
  std::string text(valid ? static_cast<std::size_t>(*size) : 0, '\0');
  for (std::size_t i = 1; i < count; ++i) {
    const std::optional<double> number = take(i);  // every one is cleared, valid or not
    if (!valid) continue;
    if (!number || *number >= kNumberLimit) {
      valid = false;
      continue;
    }
    auto bits = static_cast<std::uint64_t>(*number);
    for (std::size_t k = 0; k < kBytesPerNumber; ++k, bits >>= 8) {
      const std::size_t at = (i - 1) * kBytesPerNumber + k;
      if (at < text.size()) text[at] = static_cast<char>(bits & 0xFF);
    }
  }
  SecretText taken(std::move(text));
  if (!valid) return std::nullopt;
  return taken;
}

}  // namespace arkvale::shell::gtk
