#include "fake_platform.hpp"

#include <atomic>
#include <deque>
#include <future>
#include <latch>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "platform.hpp"

namespace arkvale::shell {

struct Platform::Impl {};

namespace fake {
namespace {

Log the_log;
const std::thread::id main_thread = std::this_thread::get_id();
std::atomic<bool> posters_wait{false};
std::mutex posted_mutex;
std::deque<std::pair<std::chrono::milliseconds, std::function<void()>>> posted;

// The first job posted with a delay of `at_most` or less, or an empty function.
std::function<void()> next_job(std::chrono::milliseconds at_most) {
  const std::lock_guard lock(posted_mutex);
  for (auto it = posted.begin(); it != posted.end(); ++it) {
    if (it->first <= at_most) {
      std::function<void()> job = std::move(it->second);
      posted.erase(it);
      return job;
    }
  }
  return {};
}

}  // namespace

Log& log() { return the_log; }
void make_posters_wait_for_main() { posters_wait = true; }
void reset() {
  the_log = {};
  posters_wait = false;
  // Jobs a former test left behind would reach objects that are gone.
  std::deque<std::pair<std::chrono::milliseconds, std::function<void()>>> stale;
  {
    const std::lock_guard lock(posted_mutex);
    stale.swap(posted);
  }
}

int pump() {
  int ran = 0;
  while (std::function<void()> job = next_job(std::chrono::milliseconds(0))) {
    job();
    ++ran;
  }
  return ran;
}

std::size_t waiting() {
  const std::lock_guard lock(posted_mutex);
  return posted.size();
}

void drain(WorkerPool& pool, Platform& platform, std::ptrdiff_t threads) {
  auto all_started = std::make_shared<std::latch>(threads);
  auto ended = std::make_shared<int>(0);
  for (std::ptrdiff_t i = 0; i < threads; ++i) {
    pool.submit([&platform, all_started, ended] {
      all_started->arrive_and_wait();
      platform.post_to_main([ended] { ++*ended; });
    });
  }
  pump_until([&] { return *ended == threads; });
}

bool pump_until(const std::function<bool()>& done, std::chrono::milliseconds timeout,
                std::chrono::milliseconds at_most) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    if (std::function<void()> job = next_job(at_most)) {
      job();
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return true;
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

void Platform::post_to_main(std::function<void()> fn, std::chrono::milliseconds delay) {
  if (!fake::posters_wait || std::this_thread::get_id() == fake::main_thread) {
    const std::lock_guard lock(fake::posted_mutex);
    fake::posted.emplace_back(delay, std::move(fn));
    return;
  }
  auto dropped = std::make_shared<std::promise<void>>();
  std::future<void> done = dropped->get_future();
  {
    const std::lock_guard lock(fake::posted_mutex);
    fake::posted.emplace_back(delay, [fn = std::move(fn), dropped = std::move(dropped)]() mutable {
      fn();
      fn = nullptr;
      dropped->set_value();
    });
  }
  done.wait();  // also ends when a reset drops the job, and the promise with it
}

void Platform::end_page() { fake::the_log.page.emplace_back("end_page"); }
void Platform::load_page() { fake::the_log.page.emplace_back("load_page"); }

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
