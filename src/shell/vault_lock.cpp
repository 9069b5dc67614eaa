#include "vault_lock.hpp"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace arkvale::shell {

Result<VaultLock> VaultLock::acquire(const std::filesystem::path& file) {
  // flock and SQLite's own fcntl locks are independent on Linux; keeping this
  // descriptor open until exit also keeps POSIX locks from being dropped early.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return AppError::shell(std::strerror(errno));
  VaultLock lock(fd);
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return AppError::shell("the vault is in use by another Arkvale process");
    return AppError::shell(std::strerror(errno));
  }
  return lock;
}

VaultLock::~VaultLock() {
  if (fd_ >= 0) {
    // Nothing useful can be done if close fails at exit.
    (void)::close(fd_);
  }
}

}  // namespace arkvale::shell
