/*
 * Replacing a held descriptor closes the old one first; a negative value means none.
 */
#include "common/core/UniqueFd.h"

#include <unistd.h>

namespace zelto {

void UniqueFd::reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

} // namespace zelto
