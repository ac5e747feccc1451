/*
 * Holds the wizard's Product Feature choices for one manifest. initialize copies and indexes the
 * features and seeds each choice from its policy. It also checks that every legacy module has
 * exactly one owning feature and keeps the delivery components. setFeatureSelected changes only
 * included optional features. selection() snapshots the included features and derives the delivery
 * components from them. Saved state is checked by validateSavedSelection before
 * applySavedSelection overwrites the choices, and selectionFromLegacyComponents turns
 * per-component saved choices into per-feature ones. Every query reads the members filled by
 * initialize, and a failed initialize leaves them all empty.
 */
#include <TarsilonSetup/ProductFeatureSelectionModel.h>

#include "SetupText.h"

#include <algorithm>

namespace {

// Recurses into every node and records each id. A later node with the same module name replaces
// the earlier mapping, since duplicates are not rejected here.
void walkLegacyTree(const QList<InstallerComponentNode>& nodes, QSet<QString>* ids,
                    QMap<QString, QString>* moduleComponents)
{
    for (const InstallerComponentNode& node : nodes) {
        ids->insert(node.id);
        if (!node.moduleName.isEmpty())
            moduleComponents->insert(node.moduleName, node.id);
        walkLegacyTree(node.children, ids, moduleComponents);
    }
}

} // namespace

bool ProductFeatureSelectionModel::initialize(const InstallerManifest& manifest, QString* error)
{
    // Clearing first lets initialize be called again on a clean model. failed() resets once more
    // so that no half-built state survives an error.
    reset();
    if (error)
        error->clear();
    const auto failed = [&](const QString& message) {
        reset();
        return setupFail(error, message);
    };

    walkLegacyTree(manifest.components, &m_legacyComponentIds, &m_moduleComponents);
    for (const ProductFeature& feature : manifest.featureModel.features) {
        if (feature.id.isEmpty() || m_featureIndex.contains(feature.id))
            return failed(setupText("无法初始化 Product Feature 选择模型：Feature ID 无效或重复（%1）。").arg(feature.id));
        // The index is taken before the append, so it equals the feature's position in m_features.
        m_featureIndex.insert(feature.id, m_features.size());
        m_features.append(feature);
        // Example: an included optional feature with defaultSelected false starts unselected. A
        // feature that is not included starts unselected whatever its policy says.
        m_selection.insert(feature.id, feature.included && (feature.isRequired() || feature.defaultSelected));
        for (const QString& module : feature.modules) {
            // A module must map to a legacy component and must not already belong to an earlier
            // feature.
            if (!m_moduleComponents.contains(module) || m_moduleOwners.contains(module))
                return failed(setupText("无法初始化 Product Feature 选择模型：Module ownership 无效（%1）。").arg(module));
            m_moduleOwners.insert(module, feature.id);
        }
    }
    // Every module found in the legacy tree must be owned by some feature, or initialization fails
    // and the model is reset.
    for (auto it = m_moduleComponents.constBegin(); it != m_moduleComponents.constEnd(); ++it) {
        if (!m_moduleOwners.contains(it.key()))
            return failed(setupText("无法初始化 Product Feature 选择模型：Module 未映射（%1）。").arg(it.key()));
    }
    m_deliveryComponents = manifest.deliveryModel.components;
    return true;
}

void ProductFeatureSelectionModel::reset()
{
    m_features.clear();
    m_deliveryComponents.clear();
    m_featureIndex.clear();
    m_moduleOwners.clear();
    m_moduleComponents.clear();
    m_legacyComponentIds.clear();
    m_selection.clear();
}

// The returned pointer points into m_features, so it stays valid only until the next reset or
// initialize. An unknown id returns nullptr.
const ProductFeature* ProductFeatureSelectionModel::feature(const QString& id) const
{
    const auto it = m_featureIndex.constFind(id);
    return it == m_featureIndex.constEnd() ? nullptr : &m_features.at(it.value());
}

bool ProductFeatureSelectionModel::isFeatureSelected(const QString& id) const
{
    // Unknown ids read as unselected.
    return m_selection.value(id, false);
}

// Returns false and changes nothing for an unknown, excluded or required feature.
bool ProductFeatureSelectionModel::setFeatureSelected(const QString& id, bool selected)
{
    const ProductFeature* f = feature(id);
    if (!f || !f->included || f->isRequired())
        return false;
    m_selection.insert(id, selected);
    return true;
}

// Excluded features are left out of the snapshot entirely rather than listed as false.
ProductFeatureSelection ProductFeatureSelectionModel::selection() const
{
    ProductFeatureSelection snapshot;
    for (const ProductFeature& f : m_features) {
        if (f.included)
            snapshot.features.insert(f.id, m_selection.value(f.id, false));
    }
    snapshot.deliveryComponents = selectedDeliveryComponents(snapshot.features);
    return snapshot;
}

// A component is picked if it is required or if all of its featureIds are selected. Example: with
// featureIds [a, b], a true and b false, the component is left out. all_of over an empty list is
// true, so a component with no featureIds is always picked.
QStringList ProductFeatureSelectionModel::selectedDeliveryComponents(const QMap<QString, bool>& features) const
{
    QStringList ids;
    for (const DeliveryComponent& component : m_deliveryComponents) {
        const bool allSelected = std::all_of(component.featureIds.cbegin(), component.featureIds.cend(),
                                             [&](const QString& id) { return features.value(id, false); });
        if (component.required || allSelected)
            ids.append(component.id);
    }
    return ids;
}

// The first pass rejects any saved key that is unknown or excluded. The second pass requires every
// included feature to be present, and required ones to be true. Excluded features may be absent
// from the saved state.
bool ProductFeatureSelectionModel::validateSavedSelection(const QMap<QString, bool>& saved, QString* error) const
{
    if (error)
        error->clear();
    for (auto it = saved.constBegin(); it != saved.constEnd(); ++it) {
        const ProductFeature* f = feature(it.key());
        if (!f || !f->included)
            return setupFail(error,
                             setupText("Installation state contains an unknown or unavailable Product Feature for this "
                                       "Edition: %1.")
                                 .arg(it.key()));
    }
    for (const ProductFeature& f : m_features) {
        if (!f.included)
            continue;
        const auto it = saved.constFind(f.id);
        if (it == saved.constEnd())
            return setupFail(error, setupText("Installation state is missing Product Feature: %1.").arg(f.id));
        if (f.isRequired() && !it.value())
            return setupFail(error,
                             setupText("Installation state cannot disable required Product Feature: %1.").arg(f.id));
    }
    return true;
}

bool ProductFeatureSelectionModel::applySavedSelection(const QMap<QString, bool>& saved, QString* error)
{
    if (!validateSavedSelection(saved, error))
        return false;
    // Excluded features are forced to false; validation has already guaranteed that every included
    // feature has a saved value.
    for (const ProductFeature& f : m_features)
        m_selection.insert(f.id, f.included && saved.value(f.id, false));
    return true;
}

// Excluded features become false and required ones become true. An optional feature takes the
// saved value of its modules' legacy components: it is selected if any saved component is on, and
// it uses fallback if none of them was saved. Example: with modules mapping to c1 and c2, {c1:
// false} gives false, while {} gives fallback.
QMap<QString, bool> ProductFeatureSelectionModel::selectionFromLegacyComponents(const QMap<QString, bool>& components,
                                                                                bool fallback) const
{
    QMap<QString, bool> result;
    for (const ProductFeature& f : m_features) {
        bool selected = fallback;
        if (!f.included) {
            selected = false;
        } else if (f.isRequired()) {
            selected = true;
        } else {
            bool anySaved = false;
            bool anyOn = false;
            for (const QString& module : f.modules) {
                // initialize has ensured that each module of a feature is in m_moduleComponents,
                // so this lookup yields a real component id.
                const auto it = components.constFind(m_moduleComponents.value(module));
                if (it != components.constEnd()) {
                    anySaved = true;
                    anyOn = anyOn || it.value();
                }
            }
            if (anySaved)
                selected = anyOn;
        }
        result.insert(f.id, selected);
    }
    return result;
}
