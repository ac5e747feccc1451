// The mount-root test shared by the link-safe walkers of this library.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

namespace tarsilon::os::detail {

// True when `name` below `dirFd` is the root of a mount; unlike a device change this also tells a bind
// mount of a folder of the same file system.
inline bool isMountRootAt(int dirFd, const char* name)
{
#ifndef STATX_ATTR_MOUNT_ROOT
    constexpr unsigned long long STATX_ATTR_MOUNT_ROOT = 0x00002000;
#endif
    struct statx sx {};
    if (::statx(dirFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &sx) != 0)
        return false;
    return (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

} // namespace tarsilon::os::detail
