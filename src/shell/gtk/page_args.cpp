#include "page_args.hpp"

#include <cmath>
#include <cstdint>
#include <string>

#include "gobject_ptr.hpp"
#include "platform.hpp"

namespace arkvale::shell::gtk {

namespace {

constexpr std::size_t kBytesPerNumber = 6;          // 48 bits: exact in a double
constexpr double kNumberLimit = 281474976710656.0;  // 2^48

std::optional<double> whole_number(JSCValue* value) {
  if (jsc_value_is_number(value) == FALSE) return std::nullopt;
  const double number = jsc_value_to_double(value);
  if (!(number >= 0) || std::floor(number) != number) return std::nullopt;
  return number;
}

// Sets every element of the array to 0 where it lies, however the reading ended.
class ClearOnExit {
 public:
  explicit ClearOnExit(JSCValue* array) : array_(array) {}
  ClearOnExit(const ClearOnExit&) = delete;
  ClearOnExit& operator=(const ClearOnExit&) = delete;
  ~ClearOnExit() {
    GObjectPtr<JSCValue> filled(jsc_value_object_invoke_method(array_, "fill", G_TYPE_INT, 0, G_TYPE_NONE));
    if (JSCException* e = jsc_context_get_exception(jsc_value_get_context(array_)); e != nullptr) {
      g_warning("could not clear a request's arguments: %s", jsc_exception_get_message(e));
      jsc_context_clear_exception(jsc_value_get_context(array_));
    }
  }

 private:
  JSCValue* array_;
};

}  // namespace

std::optional<PackedArgs> take_packed_text(JSCValue* value) {
  if (jsc_value_is_array(value) == FALSE) return std::nullopt;
  const ClearOnExit clear(value);
  GObjectPtr<JSCValue> length_value(jsc_value_object_get_property(value, "length"));
  const std::optional<double> length = whole_number(length_value.get());
  if (!length || *length < 1) return std::nullopt;
  const auto count = static_cast<std::size_t>(*length);

  auto number_at = [&](std::size_t i) {
    GObjectPtr<JSCValue> element(jsc_value_object_get_property_at_index(value, static_cast<guint>(i)));
    return whole_number(element.get());
  };
  const std::optional<double> size = number_at(0);
  if (!size) return std::nullopt;
  if (*size > static_cast<double>(PageRequest::kMaxArgsBytes)) return PackedArgs{SecretText(), true};
  const auto bytes = static_cast<std::size_t>(*size);
  if (count != 1 + (bytes + kBytesPerNumber - 1) / kBytesPerNumber) return std::nullopt;

  std::string text(bytes, '\0');
  bool valid = true;
  for (std::size_t i = 1; i < count && valid; ++i) {
    const std::optional<double> number = number_at(i);
    valid = number && *number < kNumberLimit;
    auto bits = valid ? static_cast<std::uint64_t>(*number) : 0;
    for (std::size_t k = 0; k < kBytesPerNumber; ++k, bits >>= 8) {
      const std::size_t at = (i - 1) * kBytesPerNumber + k;
      if (at < bytes) text[at] = static_cast<char>(bits & 0xFF);
    }
  }
  PackedArgs taken{SecretText(std::move(text)), false};  // wiped when dropped, valid or not
  if (!valid) return std::nullopt;
  return taken;
}

}  // namespace arkvale::shell::gtk
