#include "page_args.hpp"

#include <cmath>
#include <cstdint>
#include <string>

#include <string.h>  // explicit_bzero

#include "gobject_ptr.hpp"
#include "platform.hpp"

namespace arkvale::shell::gtk {

namespace {

constexpr std::size_t kBytesPerNumber = 6;          // 48 bits: exact in a double
constexpr double kNumberLimit = 281474976710656.0;  // 2^48

bool whole_number(double number) { return number >= 0 && std::floor(number) == number; }

// Reading the elements one by one costs a wrapper object each, seconds for a
// large import: the numbers are copied into a Float64Array in one call, read
// there and zeroed. Anything but numbers gives null, as does a hole (NaN).
constexpr const char* kAsFloats =
    "(numbers) => numbers.every((n) => typeof n === 'number') ? Float64Array.from(numbers) : null";

// Made anew for each request: a value holds its context, so one kept on the
// context would keep the context, and its engine, alive for good.
GObjectPtr<JSCValue> as_floats(JSCValue* array) {
  const GObjectPtr<JSCValue> convert(jsc_context_evaluate(jsc_value_get_context(array), kAsFloats, -1));
  if (!convert) return GObjectPtr<JSCValue>();
  GObjectPtr<JSCValue> floats(jsc_value_function_call(convert.get(), JSC_TYPE_VALUE, array, G_TYPE_NONE));
  return floats;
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
  GObjectPtr<JSCValue> floats = as_floats(value);
  if (!floats || jsc_value_is_typed_array(floats.get()) == FALSE) {
    jsc_context_clear_exception(jsc_value_get_context(value));
    return std::nullopt;
  }
  gsize count = 0;
  auto* numbers = static_cast<double*>(jsc_value_typed_array_get_data(floats.get(), &count));
  // The copy goes too, however the reading ends.
  struct Zero {
    double* numbers;
    gsize count;
    ~Zero() {
      if (numbers != nullptr) explicit_bzero(numbers, count * sizeof(double));
    }
  } zero{numbers, count};
  if (numbers == nullptr || count < 1 || !whole_number(numbers[0])) return std::nullopt;

  const double size = numbers[0];
  if (size > static_cast<double>(PageRequest::kMaxArgsBytes)) return PackedArgs{SecretText(), true};
  const auto bytes = static_cast<std::size_t>(size);
  if (count != 1 + (bytes + kBytesPerNumber - 1) / kBytesPerNumber) return std::nullopt;

  std::string text(bytes, '\0');
  bool valid = true;
  for (std::size_t i = 1; i < count && valid; ++i) {
    valid = whole_number(numbers[i]) && numbers[i] < kNumberLimit;
    auto bits = valid ? static_cast<std::uint64_t>(numbers[i]) : 0;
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
