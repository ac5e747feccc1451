#pragma once

#include <TarsilonSetup/InstallerManifest.h>

#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

// A snapshot of the user's choice: one entry per included feature, and the delivery component ids
// that choice needs, in model order.
struct ProductFeatureSelection
{
    QMap<QString, bool> features;
    QStringList deliveryComponents;

    bool operator==(const ProductFeatureSelection& o) const
    {
        return features == o.features && deliveryComponents == o.deliveryComponents;
    }
};

// The product features of one loaded manifest with the user's current choice. Owned by the wizard (or
// a retry worker) and used on that one thread; not copied while in use. Empty until `initialize`
// succeeds; a failed `initialize` leaves it empty.
class ProductFeatureSelectionModel
{
public:
    // Builds the model from the manifest's legacy tree, feature and delivery models. False with a
    // translated message for an empty or repeated feature id, a module owned twice or not in the
    // legacy tree, or a legacy module no feature owns.
    [[nodiscard]] bool initialize(const InstallerManifest& manifest, QString* error);
    void reset();

    // Every feature of the manifest, excluded ones included, in manifest order.
    const QList<ProductFeature>& features() const { return m_features; }
    // Null for an id that is not a feature of the model; valid until the next initialize or reset.
    const ProductFeature* feature(const QString& id) const;

    bool isFeatureSelected(const QString& id) const;
    // Refused (false, nothing changes) for an unknown, excluded or required feature; true otherwise,
    // also when the value does not change.
    bool setFeatureSelected(const QString& id, bool selected);

    ProductFeatureSelection selection() const;
    // The delivery components, in model order, that are required or whose every feature is true in
    // `features` (a missing feature counts as not selected).
    QStringList selectedDeliveryComponents(const QMap<QString, bool>& features) const;

    // A saved map must name only included features, hold every included feature and keep required
    // features on. False with the (translated) reason otherwise.
    [[nodiscard]] bool validateSavedSelection(const QMap<QString, bool>& saved, QString* error) const;
    // Validates, then takes the saved values (excluded features off). On failure the current selection
    // stays as it was.
    [[nodiscard]] bool applySavedSelection(const QMap<QString, bool>& saved, QString* error);

    // The id of every legacy component tree node, at any depth.
    QSet<QString> legacyComponentIds() const { return m_legacyComponentIds; }
    // Converts a first-version saved selection of legacy components to features: excluded features
    // off, required ones on, an optional one on when any legacy component carrying its modules was
    // saved on, and `fallback` when none of them was saved.
    QMap<QString, bool> selectionFromLegacyComponents(const QMap<QString, bool>& components, bool fallback) const;

private:
    QList<ProductFeature> m_features;
    QList<DeliveryComponent> m_deliveryComponents;
    QHash<QString, int> m_featureIndex;
    QMap<QString, QString> m_moduleOwners;     // module -> feature id
    QMap<QString, QString> m_moduleComponents; // module -> legacy node id
    QSet<QString> m_legacyComponentIds;
    QHash<QString, bool> m_selection;
};
