// The GTK backend's reader of a request's arguments, over a JavaScript context
// of its own: the numbers the bridge's script world sends come out as the text,
// every other shape is refused, and the array is cleared either way.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "gobject_ptr.hpp"
#include "page_args.hpp"
#include "platform.hpp"

namespace arkvale::shell::gtk {
namespace {

class PageArgsTest : public ::testing::Test {
 protected:
  GObjectPtr<JSCValue> eval(const std::string& code) {
    GObjectPtr<JSCValue> value(jsc_context_evaluate(context_.get(), code.c_str(), -1));
    EXPECT_EQ(jsc_context_get_exception(context_.get()), nullptr) << code;
    return value;
  }
  // What the array holds now, as the page would print it.
  std::string shown(JSCValue* array) {
    GObjectPtr<JSCValue> text(jsc_value_object_invoke_method(array, "join", G_TYPE_STRING, ",", G_TYPE_NONE));
    GCharPtr chars(jsc_value_to_string(text.get()));
    return chars.get();
  }

  GObjectPtr<JSCContext> context_{jsc_context_new()};
};

// The same packing as the bridge's script world: the byte count, then six bytes
// a number, lowest first.
constexpr const char* kPack = R"(
  (bytes) => {
    const numbers = [bytes.length];
    for (let at = 0; at < bytes.length; at += 6) {
      let number = 0;
      for (let k = Math.min(5, bytes.length - 1 - at); k >= 0; k--) number = number * 256 + bytes[at + k];
      numbers.push(number);
    }
    return numbers;
  })";

TEST_F(PageArgsTest, ReadsTheTextOfEveryLengthAndClearsTheNumbers) {
  std::vector<std::string> texts;
  for (const std::string unit : {"a", "\xC3\xA9", "\xE4\xB8\xAD", "\xF0\x9F\x94\x91"}) {  // a é 中 🔑
    std::string text;
    for (int n = 0; n <= 13; ++n, text += unit) texts.push_back(text);
  }
  texts.push_back(std::string("{\"x\":\"\0\xFF\"}", 10));  // any byte travels
  for (const std::string& text : texts) {
    std::string bytes = "[";
    for (const unsigned char c : text) bytes += std::to_string(c) + ",";
    bytes += "]";
    GObjectPtr<JSCValue> numbers = eval("(" + std::string(kPack) + ")(" + bytes + ")");
    const std::optional<PackedArgs> taken = take_packed_text(numbers.get());
    ASSERT_TRUE(taken) << text;
    EXPECT_FALSE(taken->too_large);
    EXPECT_EQ(taken->text.view(), text);
    const std::string zeros = shown(numbers.get());
    EXPECT_EQ(zeros.find_first_not_of("0,"), std::string::npos) << zeros;
  }
}

TEST_F(PageArgsTest, RefusesEveryOtherShapeAndClearsWhatItWasGiven) {
  // [what, the args value]
  const std::pair<const char*, const char*> cases[] = {
      {"the text itself", R"("{}")"},
      {"an empty array", "[]"},
      {"a count that does not match", "[2, 0x7d7b, 1]"},
      {"too few numbers", "[7, 0x7d7b]"},
      {"a number of more than six bytes", "[2, 2 ** 48]"},
      {"a negative number", "[2, -1]"},
      {"a fraction", "[2, 0.5]"},
      {"a string among the numbers", R"([2, "32123"])"},
      {"a negative count", "[-2, 0x7d7b]"},
      {"an object", "({ 0: 2, 1: 0x7d7b, length: 2 })"},
      {"nothing", "undefined"},
  };
  for (const auto& [what, args] : cases) {
    GObjectPtr<JSCValue> value = eval(args);
    EXPECT_FALSE(take_packed_text(value.get())) << what;
    if (jsc_value_is_array(value.get()) != FALSE) {
      const std::string left = shown(value.get());
      EXPECT_EQ(left.find_first_not_of("0,"), std::string::npos) << what << ": " << left;
    }
  }
  GObjectPtr<JSCValue> braces = eval("[2, 0x7d7b]");  // "{}"
  const std::optional<PackedArgs> taken = take_packed_text(braces.get());
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->text.view(), "{}");
}

TEST_F(PageArgsTest, ACountOverTheCapIsReportedWithNothingDecoded) {
  const std::string cap = std::to_string(PageRequest::kMaxArgsBytes);
  GObjectPtr<JSCValue> over = eval("[" + cap + " + 1, 0x7d7b]");
  const std::optional<PackedArgs> taken = take_packed_text(over.get());
  ASSERT_TRUE(taken);
  EXPECT_TRUE(taken->too_large);
  EXPECT_EQ(taken->text.size(), 0u);
  EXPECT_EQ(shown(over.get()), "0,0");
  // At the cap itself the count must still match.
  GObjectPtr<JSCValue> at_cap = eval("[" + cap + ", 0x7d7b]");
  EXPECT_FALSE(take_packed_text(at_cap.get()));
}

// WebKit drops the context its messages arrive in once it has been idle for a
// while, and with it a whole script engine: reading a request must leave
// nothing that keeps the context alive once its last value has gone.
TEST(PageArgsContextTest, TheContextGoesWithItsLastReference) {
  GObjectPtr<JSCContext> context(jsc_context_new());
  gpointer alive = context.get();
  g_object_add_weak_pointer(G_OBJECT(context.get()), &alive);
  {
    GObjectPtr<JSCValue> braces(jsc_context_evaluate(context.get(), "[2, 0x7d7b]", -1));  // "{}"
    const std::optional<PackedArgs> taken = take_packed_text(braces.get());
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->text.view(), "{}");
  }
  context.reset();
  EXPECT_EQ(alive, nullptr);
  if (alive != nullptr) g_object_remove_weak_pointer(G_OBJECT(alive), &alive);
}

}  // namespace
}  // namespace arkvale::shell::gtk
