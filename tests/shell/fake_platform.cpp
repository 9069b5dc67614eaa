#include "fake_platform.hpp"

#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace arkvale::shell {

struct Platform::Impl {
  std::mutex mutex;
  std::deque<std::pair<std::chrono::milliseconds, std::function<void()>>> jobs;
  std::vector<std::string> events;
};

namespace {

std::mutex registry_mutex;
std::map<const Platform*, Platform::Impl*> registry;

Platform::Impl& impl_of(const Platform& platform) {
  const std::lock_guard lock(registry_mutex);
  return *registry.at(&platform);
}

}  // namespace

Platform::Platform() : impl_(std::make_unique<Impl>()) {
  const std::lock_guard lock(registry_mutex);
  registry[this] = impl_.get();
}

Platform::~Platform() {
  const std::lock_guard lock(registry_mutex);
  registry.erase(this);
}

Status Platform::harden_process() { return {}; }
void Platform::enable_link_handler() {}
Status Platform::build() { return {}; }
int Platform::run(Hooks) { return 0; }
std::optional<std::filesystem::path> Platform::app_data_dir() const { return std::nullopt; }

void Platform::post_to_main(std::function<void()> fn, std::chrono::milliseconds delay) {
  const std::lock_guard lock(impl_->mutex);
  impl_->jobs.emplace_back(delay, std::move(fn));
}

void Platform::end_page() {
  const std::lock_guard lock(impl_->mutex);
  impl_->events.emplace_back("end_page");
}

void Platform::load_page() {
  const std::lock_guard lock(impl_->mutex);
  impl_->events.emplace_back("load_page");
}

Status Platform::clipboard_write_text(std::string_view text, std::optional<std::string_view>) {
  const std::lock_guard lock(impl_->mutex);
  impl_->events.emplace_back("clipboard:" + std::string(text));
  return {};
}

void Platform::open_url(std::string_view, std::function<void(Status)> done) { done(Status{}); }
Status Platform::start_window_drag() { return {}; }
Status Platform::toggle_maximize() { return {}; }

namespace fake {

std::vector<std::string> events(Platform& platform) {
  Platform::Impl& impl = impl_of(platform);
  const std::lock_guard lock(impl.mutex);
  return impl.events;
}

void clear_events(Platform& platform) {
  Platform::Impl& impl = impl_of(platform);
  const std::lock_guard lock(impl.mutex);
  impl.events.clear();
}

bool pump_until(Platform& platform, const std::function<bool()>& done, std::chrono::milliseconds timeout,
                std::chrono::milliseconds at_most) {
  Platform::Impl& impl = impl_of(platform);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::function<void()> job;
    {
      const std::lock_guard lock(impl.mutex);
      for (auto it = impl.jobs.begin(); it != impl.jobs.end(); ++it) {
        if (it->first <= at_most) {
          job = std::move(it->second);
          impl.jobs.erase(it);
          break;
        }
      }
    }
    if (job) {
      job();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return true;
}

}  // namespace fake
}  // namespace arkvale::shell
