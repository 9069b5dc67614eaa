// The shared command steps (tests/fixtures/command-steps.json) through the
// real dispatcher. The page's fake bridge runs the same table, so a behaviour
// the page is tested against is one the core really has.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include <nlohmann/json.hpp>

#include "test_support.hpp"

namespace arkvale {
namespace {

using json = nlohmann::json;

// The stream is read whole into memory first. If the file cannot be opened the text is empty and
// the parse throws, so a missing fixture fails the test.
json load_steps() {
  std::ifstream in(std::string(ARKVALE_FIXTURES_DIR) + "/command-steps.json");
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str());
}

// Holds the texts the core chose itself, such as a new id, under the names the table gives them.
// match() fills the map from answers, and substitute() puts the values into later arguments and
// expected errors.
class Bindings {
 public:
  // $name in argument strings and error texts stands for the bound value.
  std::string substitute(std::string text) const {
    for (const auto& [name, value] : values_) {
      // The search goes on behind the inserted value, so a value that contains its own name cannot
      // loop for ever.
      for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size())) {
        text.replace(at, name.size(), value);
      }
    }
    return text;
  }
  json substitute(const json& value) const {
    if (value.is_string()) return substitute(value.get<std::string>());
    if (!value.is_structured()) return value;
    json out = value;
    // Iterating an object yields its values, so keys stay as written while nested arrays and
    // objects are handled by recursion.
    for (auto& item : out) item = substitute(item);
    return out;
  }
  // Compares an answer with the expected value; returns what differs, "" when equal.
  std::string match(const json& expected, const json& actual, const std::string& where) {
    if (expected.is_string()) {
      const auto& e = expected.get_ref<const std::string&>();
      if (!e.empty() && e[0] == '$') {
        if (!actual.is_string()) return where + ": expected a text, got " + actual.dump();
        const auto& a = actual.get_ref<const std::string&>();
        // The reserved forms are tested before the general case, otherwise "$time" would be bound
        // to the first time seen and later times would have to equal it.
        if (e == "$time") {
          static const std::regex time(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$)");
          return std::regex_match(a, time) ? "" : where + ": not a time stamp: " + a;
        }
        if (e.rfind("$re:", 0) == 0) {
          return std::regex_search(a, std::regex(e.substr(4))) ? "" : where + ": " + a + " does not match " + e;
        }
        // emplace leaves an existing value alone, so the first answer binds the name and later
        // ones must repeat it: after "$a" met "x", a "y" in its place is reported as a difference.
        const auto [it, fresh] = values_.emplace(e, a);
        return fresh || it->second == a ? "" : where + ": " + e + " was " + it->second + ", now " + a;
      }
    }
    // Equal sizes matter for the object loop below: with the same number of members and each
    // expected key present, the answer cannot hold an extra one.
    if (expected.type() != actual.type() || expected.size() != actual.size()) {
      return where + ": expected " + expected.dump() + ", got " + actual.dump();
    }
    if (expected.is_object()) {
      for (const auto& [key, value] : expected.items()) {
        // Tested before the lookup, because operator[] on a const object must not be given an
        // absent key.
        if (!actual.contains(key)) return where + ": missing " + key;
        if (auto d = match(value, actual[key], where + "." + key); !d.empty()) return d;
      }
      return "";
    }
    if (expected.is_array()) {
      for (std::size_t i = 0; i < expected.size(); ++i) {
        if (auto d = match(expected[i], actual[i], where + "[" + std::to_string(i) + "]"); !d.empty()) return d;
      }
      return "";
    }
    return expected == actual ? "" : where + ": expected " + expected.dump() + ", got " + actual.dump();
  }

 private:
  std::map<std::string, std::string> values_;
};

TEST(CommandSteps, TheCoreAnswersEveryStepOfTheSharedTable) {
  const json table = load_steps();
  // Without this an empty table would pass with nothing checked.
  ASSERT_FALSE(table["scenarios"].empty());
  for (const auto& scenario : table["scenarios"]) {
    SCOPED_TRACE(scenario["name"].get<std::string>());
    // Vault and bindings are new for each scenario, so neither rows nor names leak from one into
    // the next.
    testing::Vault vault;
    Bindings bindings;
    int n = 0;
    for (const auto& step : scenario["steps"]) {
      const std::string command = step["command"];
      const json args = bindings.substitute(step.value("args", json::object()));
      const std::string where = "step " + std::to_string(++n) + " (" + command + ")";
      const auto answer = vault.call(command, args.dump());
      const bool ok = answer.status == DispatchOutcome::Status::Ok;
      if (step.contains("error")) {
        EXPECT_FALSE(ok) << where << " answered " << answer.text;
        EXPECT_EQ(answer.text, bindings.substitute(step["error"].get<std::string>())) << where;
      } else {
        // Fatal, unlike the checks above: an error text is not JSON, and parsing it below would
        // throw.
        ASSERT_TRUE(ok) << where << " failed: " << answer.text;
        EXPECT_EQ(bindings.match(step["ok"], json::parse(answer.text), where), "");
      }
    }
  }
}

}  // namespace
}  // namespace arkvale
