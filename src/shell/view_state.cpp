#include "view_state.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "config.hpp"
#include "models.hpp"

namespace arkvale::shell {

namespace {

using nlohmann::json;

// The sidebar's filter values: the two filters and the five entry categories.
constexpr std::array<std::string_view, 7> kCategories = {"all",  "favorites", "login",  "card",
                                                         "wifi", "note",      "license"};
// Longer than any search a person types; a bound on what the slot holds.
constexpr std::size_t kMaxSearchBytes = 1024;
// Counts escaped JSON, before parsing: 1,024 control characters written as six-byte escapes make
// 6,144 bytes and are refused here, though the search limit alone would admit them.
constexpr std::size_t kMaxArgsBytes = 4096;

// The shortest and longest times the settings offer: 5 s for the clipboard and a
// shown password, 120 minutes for the inactivity lock.
constexpr std::chrono::seconds kShortestQuestionLimit{5};
constexpr std::chrono::seconds kLongestQuestionLimit{std::chrono::minutes(120)};

// The shortest timer the page runs under `settings` (zero turns a timer off),
// within the times the settings offer; with none on, as under the initial ones.
std::chrono::seconds shortest_timer(const AppSettings& settings) {
  using std::chrono::minutes;
  using std::chrono::seconds;
  const seconds timers[] = {seconds(settings.clipboard_clear_seconds), seconds(settings.password_visible_seconds),
                            minutes(settings.auto_lock_minutes)};
  std::optional<seconds> shortest;
  for (const seconds timer : timers) {
    if (timer.count() > 0 && (!shortest || timer < *shortest)) shortest = timer;
  }
  if (!shortest) return shortest_timer(AppSettings{});
  return std::clamp(*shortest, kShortestQuestionLimit, kLongestQuestionLimit);
}

AppError invalid(std::string_view name) {
  return AppError::shell("无效参数 " + std::string(name) + "（命令 " + std::string(kServiceViewStateKeep) + "）");
}

}  // namespace

Status ViewStateSlot::keep(std::string_view args_json) {
  if (args_json.size() > kMaxArgsBytes) return invalid("args");
  const json args = json::parse(args_json, nullptr, /*allow_exceptions=*/false);
  if (args.is_discarded() || !args.is_object()) return invalid("args");

  const auto category = args.find("category");
  if (category == args.end() || !category->is_string()) return invalid("category");
  const auto& category_text = category->get_ref<const std::string&>();
  if (std::find(kCategories.begin(), kCategories.end(), category_text) == kCategories.end()) return invalid("category");

  const auto search = args.find("searchQuery");
  if (search == args.end() || !search->is_string() || search->get_ref<const std::string&>().size() > kMaxSearchBytes) {
    return invalid("searchQuery");
  }
  const auto panel = args.find("showSettings");
  if (panel == args.end() || !panel->is_boolean()) return invalid("showSettings");

  const auto settings_value = args.find("settings");
  if (settings_value == args.end()) return invalid("settings");
  const Result<AppSettings> settings = read_record<AppSettings>(*settings_value);
  if (!settings) return invalid("settings");

  json kept = json::object();
  kept["category"] = category_text;
  kept["searchQuery"] = search->get_ref<const std::string&>();
  kept["showSettings"] = panel->get<bool>();
  kept["settings"] = json::parse(settings_to_json(*settings));
  kept_.emplace(kept.dump());
  question_limit_ = shortest_timer(*settings);
  return {};
}

std::chrono::seconds ViewStateSlot::initial_question_limit() { return shortest_timer(AppSettings{}); }

SecretText ViewStateSlot::take() {
  if (!kept_) return SecretText(std::string_view("null"));
  SecretText out = std::move(*kept_);
  // A moved-from optional still counts as filled; without the reset a second take would return the
  // emptied text instead of "null".
  kept_.reset();
  return out;
}

}  // namespace arkvale::shell
