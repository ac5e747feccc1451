/*
 * Totals install content bytes for a component selection: all selected files, all required files,
 * and optional files per optional feature. The delivery model is validated first. The entries are
 * then merged by trimmed path, and each file counts once toward each total, according to the
 * components that own it. A broken rule or a sum that would overflow fails with a message through
 * setupFail, leaving partial totals in *result.
 */
#include <TarsilonSetup/InstallContentSize.h>

#include "SetupText.h"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <limits>

namespace {

// Adds `size` (never negative) to *total unless the sum would pass the signed 64-bit range.
bool addChecked(qint64* total, qint64 size)
{
    if (size > std::numeric_limits<qint64>::max() - *total)
        return false;
    *total += size;
    return true;
}

// One distinct file: its size and the union of owner ids from every entry that lists it.
struct ContentFile
{
    qint64 size = 0;
    QSet<QString> owners;
};

} // namespace

bool computeInstallContentSize(const QList<InstallContentEntry>& entries, const DeliveryModel& model,
                               const QStringList& selectedIds, InstallContentSize* result, QString* error)
{
    *result = InstallContentSize();
    if (error)
        error->clear();

    QHash<QString, QStringList> featuresOfComponent;
    QSet<QString> requiredComponents;
    for (const DeliveryComponent& component : model.components) {
        // Component ids must be non-empty and unique. Each optional component's feature ids must
        // be non-empty and claimed by no other optional component. Features of required components
        // get no slot here, so they never receive bytes.
        if (component.id.isEmpty() || featuresOfComponent.contains(component.id))
            return setupFail(error, QStringLiteral("Delivery Component id is empty or duplicated: %1").arg(component.id));
        featuresOfComponent.insert(component.id, component.featureIds);
        if (component.required) {
            requiredComponents.insert(component.id);
            continue;
        }
        for (const QString& feature : component.featureIds) {
            if (feature.isEmpty() || result->optionalFeatureBytes.contains(feature))
                return setupFail(error, QStringLiteral("Optional Feature ownership is empty or duplicated: %1").arg(feature));
            result->optionalFeatureBytes.insert(feature, 0);
        }
    }
    if (requiredComponents.isEmpty())
        return setupFail(error, QStringLiteral("Delivery Component model contains no required content."));

    // Paths compare exactly once trimmed: names that differ in letter case are different files here.
    QHash<QString, ContentFile> files;
    files.reserve(entries.size());
    for (const InstallContentEntry& entry : entries) {
        const QString key = entry.path.trimmed();
        if (key.isEmpty() || entry.size < 0)
            return setupFail(error, QStringLiteral("Install content entry has an invalid path or size: %1").arg(entry.path));
        auto it = files.find(key);
        if (it == files.end())
            it = files.insert(key, ContentFile{entry.size, {}});
        else if (it->size != entry.size)
            return setupFail(error,
                             QStringLiteral("Duplicate install content path has inconsistent sizes: %1").arg(entry.path));
        for (const QString& owner : entry.components) {
            if (!owner.isEmpty())
                it->owners.insert(owner);
        }
    }

    QSet<QString> selected;
    for (const QString& id : selectedIds) {
        if (!id.isEmpty())
            selected.insert(id);
    }

    QStringList keys = files.keys();
    // Sorted keys make the order of additions, and so which error is reported first, independent
    // of hash order.
    std::sort(keys.begin(), keys.end());
    for (const QString& key : qAsConst(keys)) {
        const ContentFile& file = files[key];
        // A file that no component owns counts toward no total.
        if (file.owners.isEmpty())
            continue;
        if (file.owners.intersects(selected)) {
            // The file count cannot overflow: it never exceeds the number of entries.
            if (!addChecked(&result->selectedBytes, file.size))
                return setupFail(error, QStringLiteral("Selected install content size exceeds the supported range."));
            ++result->selectedFileCount;
        }
        // Required content is not assigned to any feature, even when an optional owner also claims
        // it.
        if (file.owners.intersects(requiredComponents)) {
            if (!addChecked(&result->requiredBytes, file.size))
                return setupFail(error, QStringLiteral("Required install content size exceeds the supported range."));
            continue;
        }
        // The file goes once to each optional feature of any owner. Example: owners x -> [f1] and
        // y -> [f1, f2] add the file's size to f1 once and to f2 once. Owners unknown to the model
        // add nothing.
        QSet<QString> features;
        for (const QString& owner : file.owners) {
            for (const QString& feature : featuresOfComponent.value(owner)) {
                if (result->optionalFeatureBytes.contains(feature))
                    features.insert(feature);
            }
        }
        QStringList ordered = features.values();
        std::sort(ordered.begin(), ordered.end());
        for (const QString& feature : qAsConst(ordered)) {
            if (!addChecked(&result->optionalFeatureBytes[feature], file.size))
                return setupFail(
                    error,
                    QStringLiteral("Optional Feature install content size exceeds the supported range: %1").arg(feature));
        }
    }
    return true;
}
