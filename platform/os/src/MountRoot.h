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

// True when the folder open as `dirFd` is not of the mount of its parent `parentFd`: another file system, or a
// bind mount of a folder of the same one (told by the mount's id, else by the mount-root attribute).
inline bool isMountRootOpen(int parentFd, int dirFd)
{
#ifndef STATX_MNT_ID
    constexpr unsigned STATX_MNT_ID = 0x00001000U;
#endif
#ifndef STATX_ATTR_MOUNT_ROOT
    constexpr unsigned long long STATX_ATTR_MOUNT_ROOT = 0x00002000;
#endif
    struct statx above {};
    struct statx folder {};
    if (::statx(parentFd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_MNT_ID, &above) != 0
        || ::statx(dirFd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_MNT_ID, &folder) != 0)
        return true;
    if (above.stx_dev_major != folder.stx_dev_major || above.stx_dev_minor != folder.stx_dev_minor)
        return true;
    if ((above.stx_mask & STATX_MNT_ID) && (folder.stx_mask & STATX_MNT_ID))
        return above.stx_mnt_id != folder.stx_mnt_id;
    return (folder.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) && (folder.stx_attributes & STATX_ATTR_MOUNT_ROOT);
}

} // namespace tarsilon::os::detail
