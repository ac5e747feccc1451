#include "TarsilonResourceOpen.h"

namespace TarsilonResourceOpen {

bool OpenTarget::hasRecentIdentity() const
{
    return !replacedRecentResourceId.trimmed().isEmpty() && !replacedRecentId.trimmed().isEmpty();
}

bool OpenTarget::operator==(const OpenTarget& o) const
{
    return kind == o.kind && origin == o.origin && openMode == o.openMode && source == o.source
        && paths == o.paths && cloudAccountScopeId == o.cloudAccountScopeId
        && cloudResourceId == o.cloudResourceId && cloudVersion == o.cloudVersion
        && displayName == o.displayName && replacedRecentResourceId == o.replacedRecentResourceId
        && replacedRecentId == o.replacedRecentId;
}

void registerMetaType()
{
    qRegisterMetaType<OpenTarget>("TarsilonResourceOpen::OpenTarget");
}

} // namespace TarsilonResourceOpen
