#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>

#include <functional>

// The recovery actions that a module offers on recent-model cards whose local data is gone, and the
// request the home page makes when the user picks one.
namespace TarsilonRecentRecovery {

// What the home page fills from the card.
struct Request
{
    QString accountScopeId;
    QString cloudResourceId;
    QString cloudVersion;
    QString displayName;
    QString receiverContext; // empty from the home page; kept untrimmed by the receiver

    bool operator==(const Request& o) const
    {
        return accountScopeId == o.accountScopeId && cloudResourceId == o.cloudResourceId
               && cloudVersion == o.cloudVersion && displayName == o.displayName
               && receiverContext == o.receiverContext;
    }
};

enum RequestStatus : int {
    ReceiverUnavailable = 0, // the module or its service is gone
    RequestIncomplete = 1,   // a cloud identity field is blank
    RequestAccepted = 2,
};

struct RequestResult
{
    int status = ReceiverUnavailable;
};

using Handler = std::function<RequestResult(const Request&)>;

// Payload of ZornaEventType::RegisterRecentRecoveryAction. `receiver` owns the action: it must live on
// the application's thread, and its destruction removes the action.
struct ActionRegistration
{
    QString stableId;
    int kind = 0; // 0: a card whose local copy of a cloud result is missing (the only kind offered)
    int order = 200;
    QString translationContext;
    QString sourceText;
    QObject* receiver = nullptr;
    Handler handler;
};

} // namespace TarsilonRecentRecovery

Q_DECLARE_METATYPE(TarsilonRecentRecovery::Request)
Q_DECLARE_METATYPE(TarsilonRecentRecovery::RequestResult)
Q_DECLARE_METATYPE(TarsilonRecentRecovery::ActionRegistration)

namespace TarsilonRecentRecovery {

// Registers the three records as Qt meta-types under their qualified names.
inline void registerMetaTypes()
{
    qRegisterMetaType<ActionRegistration>("TarsilonRecentRecovery::ActionRegistration");
    qRegisterMetaType<Request>("TarsilonRecentRecovery::Request");
    qRegisterMetaType<RequestResult>("TarsilonRecentRecovery::RequestResult");
}

} // namespace TarsilonRecentRecovery
