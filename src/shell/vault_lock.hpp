// An exclusive advisory lock on the vault file, held for the life of the
// process, so a second process never opens a second connection to the vault.
#pragma once

#include <filesystem>

#include "arkvale/errors.hpp"

namespace arkvale::shell {

class VaultLock {
 public:
  // Opens (creating it if missing, owner-only) and locks the file; the error
  // carries a description when the file cannot be opened or another process holds it.
  static Result<VaultLock> acquire(const std::filesystem::path& file);

  VaultLock(VaultLock&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  VaultLock& operator=(VaultLock&&) = delete;
  VaultLock(const VaultLock&) = delete;
  VaultLock& operator=(const VaultLock&) = delete;
  // Keeps the descriptor open until the end: the lock lives as long as it does.
  ~VaultLock();

 private:
  explicit VaultLock(int fd) : fd_(fd) {}
  int fd_;
};

}  // namespace arkvale::shell
