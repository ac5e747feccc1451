#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace tarsilon::os {

// A folder only this user can enter: created 0700 when missing; false when it is a link,
// belongs to someone else or cannot be made private (shared parents such as the temp folder).
bool makePrivateFolder(const QString& path);

// Makes a folder (0700) in the folder open as `parentFd` that is never seen unlocked under its name: made as
// `makingPrefix` followed by random letters, locked with flock `lockMode` (LOCK_EX or LOCK_SH), then renamed to
// the first of nameFor(0), nameFor(1), ... no entry has yet, never over one. One a sweep took while it was
// unlocked is made again. The name given, with *lock holding the lock (close-on-exec); empty on failure.
// A sweep may take an unlocked folder of the making name.
QByteArray makeLockedFolder(int parentFd, const QByteArray& makingPrefix, const std::function<QByteArray(int)>& nameFor,
                            int lockMode, int* lock);

// The folder `name` of the folder open as `parentFd`, opened and locked (LOCK_EX, without waiting) when it is
// a real folder of this account, no link, that no one holds: its descriptor (close-on-exec), else -1. What a
// sweep may take of what makeLockedFolder made.
int openUnheldFolder(int parentFd, const QByteArray& name);

// A random name part of `length` letters and digits.
QByteArray randomNamePart(int length = 6);

} // namespace tarsilon::os
