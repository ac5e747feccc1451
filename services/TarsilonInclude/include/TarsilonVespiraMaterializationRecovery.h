#pragma once

#include <QMetaType>
#include <QString>

// Payloads exchanged with the cloud plug-in about local copies of cloud results: a completed copy that
// exists (CloudMaterializationReady) and the acknowledgement of a deletion-journal entry
// (CloudLocalMaterializationRemoved). The removal request (RemoveCloudLocalMaterialization) is a
// QVariantMap with the keys below.
namespace TarsilonVespiraMaterializationRecovery {

struct ReadyMaterialization
{
    QString serviceRegion;
    QString accountScopeId;
    QString cloudResourceId;
    QString cloudVersion;
    QString localPath;
    QString deletionJournalRootPath; // empty when no journal entry waits for this copy
    QString deletionJournalId;
};

struct DeletionJournalAcknowledgement
{
    QString deletionJournalRootPath;
    QString deletionJournalId;

    bool operator==(const DeletionJournalAcknowledgement& o) const
    {
        return deletionJournalRootPath == o.deletionJournalRootPath && deletionJournalId == o.deletionJournalId;
    }
};

namespace RemovalKey {
inline const QString ServiceRegion = QStringLiteral("serviceRegion");
inline const QString AccountScopeId = QStringLiteral("accountScopeId");
inline const QString CloudResourceId = QStringLiteral("cloudResourceId");
inline const QString CloudVersion = QStringLiteral("cloudVersion");
inline const QString LocalPath = QStringLiteral("localPath");
inline const QString DeletionCreatedAtUtc = QStringLiteral("deletionCreatedAtUtc");
inline const QString DeletionJournalRootPath = QStringLiteral("deletionJournalRootPath");
inline const QString DeletionJournalId = QStringLiteral("deletionJournalId");
inline const QString CompletedCopyAvailable = QStringLiteral("completedCopyAvailable");
} // namespace RemovalKey

} // namespace TarsilonVespiraMaterializationRecovery

Q_DECLARE_METATYPE(TarsilonVespiraMaterializationRecovery::ReadyMaterialization)
Q_DECLARE_METATYPE(TarsilonVespiraMaterializationRecovery::DeletionJournalAcknowledgement)

namespace TarsilonVespiraMaterializationRecovery {

inline void registerMetaTypes()
{
    qRegisterMetaType<ReadyMaterialization>("TarsilonVespiraMaterializationRecovery::ReadyMaterialization");
    qRegisterMetaType<DeletionJournalAcknowledgement>(
        "TarsilonVespiraMaterializationRecovery::DeletionJournalAcknowledgement");
}

} // namespace TarsilonVespiraMaterializationRecovery
