// The download server's port compiled into zandrel-update-test is one port
// for every test that serves it, and tests run in parallel (also from other
// build trees on the machine). Holding this lock while serving it keeps them
// one at a time: a library server may share the port with another and split
// the requests between them.
#pragma once

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace zandrel::testing {

class UpdateTestPortLock {
 public:
  explicit UpdateTestPortLock(int port) {
    const std::string path = "/tmp/zandrel-update-test-" + std::to_string(port) + ".lock";
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ < 0) return;
    while (::flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
    }
  }
  UpdateTestPortLock(const UpdateTestPortLock&) = delete;
  UpdateTestPortLock& operator=(const UpdateTestPortLock&) = delete;
  ~UpdateTestPortLock() {
    if (fd_ >= 0) ::close(fd_);
  }

 private:
  int fd_ = -1;
};

}  // namespace zandrel::testing
