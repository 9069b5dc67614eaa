#include "fake_platform.hpp"

#include "platform.hpp"

namespace arkvale::shell {

struct Platform::Impl {};

namespace fake {
namespace {

Log the_log;
std::mutex posted_mutex;
std::deque<std::function<void()>> posted;

}  // namespace

Log& log() { return the_log; }
void reset() { the_log = {}; }

int pump() {
  int ran = 0;
  for (;;) {
    std::function<void()> job;
    {
      const std::lock_guard lock(posted_mutex);
      if (posted.empty()) return ran;
      job = std::move(posted.front());
      posted.pop_front();
    }
    job();
    ++ran;
  }
}

}  // namespace fake

Platform::Platform() : impl_(std::make_unique<Impl>()) {}
Platform::~Platform() = default;

Status Platform::harden_process() { return {}; }
void Platform::enable_link_handler() {}
Status Platform::build() { return {}; }
int Platform::run(Hooks) { return 0; }
void Platform::stop(int) {}
std::optional<std::filesystem::path> Platform::app_data_dir() const { return std::nullopt; }

void Platform::post_to_main(std::function<void()> fn) {
  const std::lock_guard lock(fake::posted_mutex);
  fake::posted.push_back(std::move(fn));
}

Status Platform::clipboard_write_text(std::string_view text, std::optional<std::string_view>) {
  fake::the_log.clipboard.emplace_back(text);
  return {};
}

void Platform::open_url(std::string_view url, std::function<void(Status)> done) {
  fake::the_log.opened.emplace_back(url);
  done(Status{});
}

Status Platform::start_window_drag() {
  ++fake::the_log.drags;
  return {};
}

Status Platform::toggle_maximize() {
  ++fake::the_log.maximize_toggles;
  return {};
}

void Platform::choose_file(const FileDialogOptions& options,
                           std::function<void(std::optional<std::filesystem::path>)> done) {
  fake::the_log.dialogs.push_back(options.title);
  done(fake::the_log.choose);
}

}  // namespace arkvale::shell
