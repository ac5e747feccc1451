/*
 * Works out the file permissions an install run gives what it copies, from one process-wide umask
 * value. applyInstallUmask sets that value and the real process umask together, so it must run
 * before any file is created. installedFilePermissions then masks 0777 or 0666 with that value and
 * turns the POSIX bits into Qt permission flags.
 */
#include "BackendModes.h"

#include <sys/stat.h>

namespace setupbackend {

namespace {

mode_t& runUmask()
{
    // The umask can only be read by setting it, so this sets 022 and at once puts the old value
    // back; it runs once, on first use.
    static mode_t mask = [] {
        const mode_t current = ::umask(022);
        ::umask(current);
        return current;
    }();
    return mask;
}

QFileDevice::Permissions fromMode(mode_t mode)
{
    QFileDevice::Permissions permissions;
    const struct
    {
        mode_t bit;
        QFileDevice::Permissions owner; // Qt keeps a user and an owner flag; both are set
    } bits[] = {{S_IRUSR, QFileDevice::ReadOwner | QFileDevice::ReadUser},
                {S_IWUSR, QFileDevice::WriteOwner | QFileDevice::WriteUser},
                {S_IXUSR, QFileDevice::ExeOwner | QFileDevice::ExeUser},
                {S_IRGRP, QFileDevice::ReadGroup},
                {S_IWGRP, QFileDevice::WriteGroup},
                {S_IXGRP, QFileDevice::ExeGroup},
                {S_IROTH, QFileDevice::ReadOther},
                {S_IWOTH, QFileDevice::WriteOther},
                {S_IXOTH, QFileDevice::ExeOther}};
    for (const auto& entry : bits) {
        if (mode & entry.bit)
            permissions |= entry.owner;
    }
    return permissions;
}

} // namespace

void applyInstallUmask(bool machineInstall)
{
    if (machineInstall) {
        ::umask(022);
        runUmask() = 022;
    } else {
        runUmask() = ::umask(022);
        ::umask(runUmask());
    }
}

QFileDevice::Permissions installedFilePermissions(QFileDevice::Permissions source)
{
    // With umask 022, a program gets 0777 & ~022 = 0755 and other files 0644; with umask 077, a
    // data file gets 0600.
    const mode_t full = source.testFlag(QFileDevice::ExeOwner) ? 0777 : 0666;
    return fromMode(full & ~runUmask());
}

} // namespace setupbackend
