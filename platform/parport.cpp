/*
 * Opens a ppdev device file, claims the port exclusively and passes single register bytes through
 * ioctls. Open is the sole way to an object, since the constructor is private, so both register
 * methods can rely on an open, claimed descriptor; the destructor releases the claim before it
 * closes.
 */
#include "platform/parport.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

std::string Cause(int err) {
  switch (err) {
    case ENOENT:
    case ENODEV:
    case ENXIO:
      return "no such device (is the parallel port present and the ppdev driver loaded?)";
    case EACCES:
    case EPERM:
      return "permission denied; the user must be a member of the \"lp\" group (log in again after "
             "adding it)";
    case EBUSY:
      return "in use by another program";
    default:
      return std::strerror(err);
  }
}

}  // namespace

std::unique_ptr<PpdevRegisters> PpdevRegisters::Open(const std::string& device, std::string& error) {
  const int fd = ::open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    error = Cause(errno);
    return nullptr;
  }
  // Exclusive: no other driver may share the port while the link runs.
  if (ioctl(fd, PPEXCL) != 0 || ioctl(fd, PPCLAIM) != 0) {
    // Saved before close, which may overwrite errno.
    const int err = errno;
    ::close(fd);
    // A file or device that does not know the ppdev requests answers ENOTTY, so that code means
    // the path names something else.
    error = err == ENOTTY ? std::string("not a parallel port") : Cause(err);
    return nullptr;
  }
  return std::unique_ptr<PpdevRegisters>(new PpdevRegisters(fd));
}

PpdevRegisters::~PpdevRegisters() {
  ioctl(fd_, PPRELEASE);
  ::close(fd_);
}

void PpdevRegisters::WriteData(uint8_t value) {
  unsigned char data = value;
  ioctl(fd_, PPWDATA, &data);
}

uint8_t PpdevRegisters::ReadStatus() {
  unsigned char status = 0;
  ioctl(fd_, PPRSTATUS, &status);
  return status;
}
