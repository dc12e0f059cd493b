// The rate ioctls with the kernel's termios2 record, which carries the rate
// as a plain number (BOTHER) instead of an index into the classic table.
// This file must not include <termios.h> or <sys/ioctl.h>: both clash with
// the kernel's <asm/termbits.h>.
#include <asm/ioctls.h>
#include <asm/termbits.h>
#include <errno.h>

#include <cstdint>

#include "platform/serialport.h"

extern "C" int ioctl(int fd, unsigned long request, ...);

int SetSerialBaud(int fd, uint32_t baud) {
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return errno;
  tio.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  tio.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  tio.c_ispeed = baud;
  tio.c_ospeed = baud;
  if (ioctl(fd, TCSETS2, &tio) != 0) return errno;
  return 0;
}

uint32_t GetSerialBaud(int fd) {
  struct termios2 tio {};
  if (ioctl(fd, TCGETS2, &tio) != 0) return 0;
  return tio.c_ospeed;
}
