#include "support/Port8721Lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

Port8721Lock::Port8721Lock()
{
    fd_ = ::open("/tmp/vantu-port8721.lock", O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (fd_ >= 0 && ::flock(fd_, LOCK_EX) != 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

Port8721Lock::~Port8721Lock()
{
    if (fd_ >= 0)
        ::close(fd_); // releases the lock
}
