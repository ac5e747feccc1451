#pragma once

#include "VespiraRegions.h"

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>

// The account records the cloud page announces: who is signed in, what sign-in is saved and which
// region the page connects to. Plain values, passed by signals and over the event bus.
namespace TarsilonResourceCenterAccount {

enum SignInAttentionState : int {
    NoAttention = 0,
    AutomaticSignInFailed = 1,
};

struct AccountViewModel
{
    int signInState = 0; // ResourceCenterVespira::SessionState
    int attentionState = NoAttention;
    QString serviceRegionName;
    QString apiBaseUrl;
    QString accountScopeId;
    QString accountName;
    QString displayName;
    QString organizationCode;
    QString organizationName;

    bool operator==(const AccountViewModel& o) const
    {
        return signInState == o.signInState && attentionState == o.attentionState
               && serviceRegionName == o.serviceRegionName && apiBaseUrl == o.apiBaseUrl
               && accountScopeId == o.accountScopeId && accountName == o.accountName
               && displayName == o.displayName && organizationCode == o.organizationCode
               && organizationName == o.organizationName;
    }
    bool operator!=(const AccountViewModel& o) const { return !(*this == o); }
};

struct SignInPreferenceViewModel
{
    bool secureStorageAvailable = false;
    bool savedCredentialPresent = false;
    bool automaticSignInEnabled = false;

    bool operator==(const SignInPreferenceViewModel& o) const
    {
        return secureStorageAvailable == o.secureStorageAvailable && savedCredentialPresent == o.savedCredentialPresent
               && automaticSignInEnabled == o.automaticSignInEnabled;
    }
    bool operator!=(const SignInPreferenceViewModel& o) const { return !(*this == o); }
};

} // namespace TarsilonResourceCenterAccount

namespace ResourceCenterVespira {

// The answer of the cloud page's requestSignIn.
enum SignInRequestResult : int {
    SignInCompleted = 0,   // signed in already, or nothing needs a later answer
    SignInPending = 1,     // answered later through deferredSignInRequestResolved
    SignInUnavailable = 2, // the request could not be served
};

struct RegionConnectionViewModel
{
    int selectedRegion = Auto;
    int effectiveRegion = China;
    int detectedRegion = None;
    int connectedRegion = None;
    QString effectiveApiBaseUrl;
    QString connectedApiBaseUrl;
    QList<RegionProbeMeasurement> probeMeasurements;
    QDateTime detectedAtUtc;
    bool detecting = false;
    bool detectionUsedFallback = false;
    bool apiBaseUrlOverridden = false;
};

} // namespace ResourceCenterVespira

Q_DECLARE_METATYPE(TarsilonResourceCenterAccount::SignInAttentionState)
Q_DECLARE_METATYPE(TarsilonResourceCenterAccount::AccountViewModel)
Q_DECLARE_METATYPE(TarsilonResourceCenterAccount::SignInPreferenceViewModel)
Q_DECLARE_METATYPE(ResourceCenterVespira::SignInRequestResult)
Q_DECLARE_METATYPE(ResourceCenterVespira::RegionConnectionViewModel)
