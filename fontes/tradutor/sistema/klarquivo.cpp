/*
 * Opens a path read-only and non-blocking, checks through fstat that it names a regular file, then
 * clears O_NONBLOCK so that later reads block. Any failure closes the descriptor and returns -1.
 * The reason goes to *why, and for an existing non-regular file its kind goes to *kind.
 */
#include "klarquivo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

int openRegularDescriptor(const std::string &path, OpenFailure *why, const char **kind) {
  OpenFailure failure = OpenFailure::None;
  // O_NONBLOCK: opening a FIFO for reading must not wait for a writer.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd < 0) {
    failure = errno == ENOENT || errno == ENOTDIR ? OpenFailure::Missing : OpenFailure::Unreadable;
  } else if (::fstat(fd, &st) != 0) {
    failure = OpenFailure::Unreadable;
  } else if (!S_ISREG(st.st_mode)) {
    failure = OpenFailure::NotRegular;
    if (kind) *kind = S_ISDIR(st.st_mode) ? "a folder" : S_ISFIFO(st.st_mode) ? "a FIFO" : "not a regular file";
  } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    failure = OpenFailure::Unreadable;
  }
  if (failure != OpenFailure::None && fd >= 0) {
    // errno is saved across close so that close cannot change what the caller reads after a
    // failure.
    int error = errno;
    ::close(fd);
    fd = -1;
    errno = error;
  }
  if (why) *why = failure;
  return fd;
}
