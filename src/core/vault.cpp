#include "vault.hpp"

namespace arkvale {

Result<Vault::KeyCopy> Vault::copy_key() const {
  Result<KeyCopy> copy = AppError::app_locked();
  {
    const std::lock_guard lock(mutex_);
    if (key_) copy = KeyCopy{key_->clone(), wipes_};
  }
  if (after_copy_) after_copy_();
  return copy;
}

Status Vault::check_unwiped_since(std::uint64_t wipes_seen) const {
  if (wipes_ != wipes_seen) return AppError::app_locked();
  return {};
}

bool Vault::is_unlocked() const {
  const std::lock_guard lock(mutex_);
  return key_.has_value();
}

Result<std::uint64_t> Vault::wipes_if_unlocked() const {
  const std::lock_guard lock(mutex_);
  if (!key_) return AppError::app_locked();
  return wipes_.load();
}

void Vault::clear() {
  const std::lock_guard lock(mutex_);
  key_.reset();
}

std::uint64_t Vault::wipes() const {
  const std::lock_guard lock(mutex_);
  return wipes_;
}

bool Vault::fill_unless_wiped(std::uint64_t wipes_seen, SecretBytes key) {
  const std::lock_guard lock(mutex_);
  if (wipes_ != wipes_seen) return false;
  key_ = std::move(key);
  return true;
}

Status Vault::save_and_fill(const std::function<Status()>& save, SecretBytes key) {
  const std::lock_guard lock(mutex_);
  if (auto r = save(); !r) return r;
  key_ = std::move(key);
  return {};
}

Status Vault::wipe(const std::function<Status()>& store_wipe) {
  const std::lock_guard lock(mutex_);
  key_.reset();
  ++wipes_;  // before the store's wipe takes the connection lock
  return store_wipe();
}

}  // namespace arkvale
