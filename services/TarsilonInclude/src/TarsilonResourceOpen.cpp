/*
 * Gives OpenTarget a check for a replaced recent-list identity and field-by-field equality. It
 * also provides path normalisation for a list of paths through TarsilonOpenRequest's helpers, and
 * registers the record and its open mode as meta types under namespace-qualified names.
 */
#include "TarsilonResourceOpen.h"

#include "TarsilonOpenRequest.h"

namespace TarsilonResourceOpen {

bool OpenTarget::hasRecentIdentity() const
{
    // Both ids are needed; a whitespace-only id counts as missing.
    return !replacedRecentResourceId.trimmed().isEmpty() && !replacedRecentId.trimmed().isEmpty();
}

bool OpenTarget::operator==(const OpenTarget& o) const
{
    return kind == o.kind && origin == o.origin && openMode == o.openMode && source == o.source
        && paths == o.paths && cloudAccountScopeId == o.cloudAccountScopeId
        && cloudResourceId == o.cloudResourceId && cloudVersion == o.cloudVersion
        && displayName == o.displayName && replacedRecentResourceId == o.replacedRecentResourceId
        && replacedRecentId == o.replacedRecentId && pathMayBeLost == o.pathMayBeLost;
}

QStringList normalizePaths(const QStringList& paths)
{
    QStringList normalized;
    normalized.reserve(paths.size());
    for (const QString& path : paths) {
        // Each path gets its long name resolved, the long-path prefix stripped and then
        // normalisation, in that order.
        const QString one = TarsilonOpenRequest::normalizePath(
            TarsilonOpenRequest::stripLongPathPrefix(TarsilonOpenRequest::longPathName(path)));
        // Paths that normalise to empty are dropped, so the result can be shorter than the input.
        if (!one.isEmpty())
            normalized.append(one);
    }
    return normalized;
}

void registerMetaType()
{
    qRegisterMetaType<OpenTarget>("TarsilonResourceOpen::OpenTarget");
    qRegisterMetaType<OpenMode>("TarsilonResourceOpen::OpenMode");
}

} // namespace TarsilonResourceOpen
