/*
 * Tests how InstallerWizard handles feature and task selections. The fixture saves a record
 * against the 0.9.5 manifest with the given feature and task maps, unless the feature map is
 * empty, then opens a wizard over the 1.0.0 manifest. The tests read and set check items in the
 * content tree. They edit the loaded InstallState through const_cast to give restoreSavedSelection
 * and checkSavedSelection records they must refuse. They also compare a baseline with a request to
 * get the added and removed items and the count of kept ones.
 */
#include "WizardFixture.h"

#include <TarsilonSetup/InstallerWizard.h>
#include <TarsilonSetup/SetupTranslation.h>

#include <UxWidgets/UxApplication.h>

#include <QCoreApplication>
#include <QStandardItem>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <memory>

namespace {

// A wizard over the shipped manifest (features baseApplication (required, hidden) and vespiraIntegration
// (optional); tasks contextmenu and desktopicon) with an installed 0.9.5 record holding `features`/`tasks`.
class SelectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        wizardfixture::prepareWizardTest();
    }
    void TearDown() override { wizardfixture::clearRecords(); }

    std::unique_ptr<InstallerWizard> open(const QMap<QString, bool>& features, const QMap<QString, bool>& tasks)
    {
        // An empty feature map means no record is saved, so the wizard has nothing to restore.
        if (!features.isEmpty()) {
            // The record is written against the older manifest in its own folder, so the 1.0.0
            // manifest opened next finds an installed version to upgrade.
            const QString old = wizardfixture::writeManifest(dir.filePath("old"), wizardfixture::shippedManifest("0.9.5"));
            QString error;
            EXPECT_TRUE(wizardfixture::saveRecord(old, dir.filePath("opt/Tarsilon"), features, tasks, &error))
                << error.toStdString();
        }
        const QString manifest = wizardfixture::writeManifest(dir.filePath("new"), wizardfixture::shippedManifest("1.0.0"));
        return std::make_unique<InstallerWizard>(manifest, nullptr, QStringList{"TarsilonSetup"});
    }

    QTemporaryDir dir;
};

// Builds a full request over both features and both tasks. base defaults to true because
// baseApplication is required.
RequestedSelection selection(bool vespira, bool contextmenu, bool desktopicon, bool base = true)
{
    RequestedSelection s;
    s.features = {{"baseApplication", base}, {"vespiraIntegration", vespira}};
    s.tasks = {{"contextmenu", contextmenu}, {"desktopicon", desktopicon}};
    return s;
}

// Keeps only the ids, in the order that selectionChanges returns them, so the result can be
// compared as a list.
QStringList ids(const QList<SelectionChange>& changes)
{
    QStringList result;
    for (const SelectionChange& c : changes)
        result << c.id;
    return result;
}

} // namespace

TEST_F(SelectionTest, UpgradeRestoresTheSavedSelectionIntoModelAndTree)
{
    auto wizard = open({{"baseApplication", true}, {"vespiraIntegration", false}},
                       {{"contextmenu", false}, {"desktopicon", true}});
    // Reaching Options shows the saved record was accepted; if it was not, resultMessage explains
    // why.
    ASSERT_EQ(wizard->currentPage(), InstallerWizardPage::Options) << wizard->resultMessage().toStdString();
    EXPECT_TRUE(wizard->isContentSelected("baseApplication"));
    EXPECT_FALSE(wizard->isContentSelected("vespiraIntegration"));
    EXPECT_EQ(wizard->contentCheckItem("vespiraIntegration")->checkState(), Qt::Unchecked);
    EXPECT_FALSE(wizard->isContentSelected("contextmenu"));
    EXPECT_TRUE(wizard->isContentSelected("desktopicon"));
    EXPECT_FALSE(wizard->isContentSelected("nothing"));

    const RequestedSelection requested = wizard->requestedSelection();
    EXPECT_EQ(requested.features, (QMap<QString, bool>{{"baseApplication", true}, {"vespiraIntegration", false}}));
    EXPECT_EQ(requested.tasks, (QMap<QString, bool>{{"contextmenu", false}, {"desktopicon", true}}));
    EXPECT_EQ(requested.checkedTasks, QStringList{"desktopicon"});
    EXPECT_EQ(requested.languageId, QStringLiteral("chinesesimp"));
    EXPECT_EQ(requested.languageLocale, QStringLiteral("zh_CN"));
    EXPECT_FALSE(requested.deliveryComponents.isEmpty());

    // A partially checked task counts as selected; ticking a feature in the tree reaches the model.
    wizard->contentCheckItem("contextmenu")->setCheckState(Qt::PartiallyChecked);
    EXPECT_TRUE(wizard->isContentSelected("contextmenu"));
    wizard->contentCheckItem("vespiraIntegration")->setCheckState(Qt::Checked);
    EXPECT_TRUE(wizard->featureModel().isFeatureSelected("vespiraIntegration"));
    // Partially checked contextmenu is now listed with desktopicon, with contextmenu first.
    EXPECT_EQ(wizard->requestedSelection().checkedTasks, (QStringList{"contextmenu", "desktopicon"}));

    // A saved task map without "contextmenu" unticks it.
    const_cast<InstallState&>(wizard->installState()).tasks.remove("contextmenu");
    QString reason;
    // Restoring resets the tree from the record, so the vespiraIntegration tick made above is
    // undone along with contextmenu.
    ASSERT_TRUE(wizard->restoreSavedSelection(&reason)) << reason.toStdString();
    EXPECT_EQ(wizard->contentCheckItem("contextmenu")->checkState(), Qt::Unchecked);
    EXPECT_FALSE(wizard->isContentSelected("vespiraIntegration"));
}

TEST_F(SelectionTest, SavedSelectionsThatCannotBeRestored)
{
    // No record loaded: the load error (none here) and false.
    auto fresh = open({}, {});
    QString reason = "stale";
    // With no record loaded, the check returns false and clears the stale reason instead of
    // keeping it.
    EXPECT_FALSE(fresh->checkSavedSelection(&reason));
    EXPECT_TRUE(reason.isEmpty());
    EXPECT_FALSE(fresh->restoreSavedSelection(&reason));
}

TEST_F(SelectionTest, RejectedSavedSelectionLeavesTheTreeAlone)
{
    auto wizard = open({{"baseApplication", true}, {"vespiraIntegration", true}},
                       {{"contextmenu", true}, {"desktopicon", true}});
    ASSERT_EQ(wizard->currentPage(), InstallerWizardPage::Options);
    // Unticked first: the record holds desktopicon true, so a restore that reached the tree would
    // tick it back.
    wizard->contentCheckItem("desktopicon")->setCheckState(Qt::Unchecked);
    // The model refuses a map with an unknown feature id; nothing in the tree changes.
    const_cast<InstallState&>(wizard->installState()).features.insert("unknownFeature", true);
    QString reason;
    EXPECT_FALSE(wizard->restoreSavedSelection(&reason));
    EXPECT_TRUE(reason.contains("unknownFeature")) << reason.toStdString();
    EXPECT_EQ(wizard->contentCheckItem("desktopicon")->checkState(), Qt::Unchecked);

    const_cast<InstallState&>(wizard->installState()).tasks.clear();
    // An empty task map is refused with the general message about missing selections.
    EXPECT_FALSE(wizard->checkSavedSelection(&reason));
    EXPECT_EQ(reason, QCoreApplication::translate(
                          "InstallerWizard", "Installation state is missing Product Feature or Installer Task selections."));
}

TEST_F(SelectionTest, ModifyChangesAndKeptCount)
{
    auto wizard = open({}, {});
    struct Case
    {
        const char* label;
        RequestedSelection baseline;
        RequestedSelection requested;
        QStringList added;
        QStringList removed;
        int kept;
    };
    // kept counts entries selected in both baseline and request. It is 4 when everything matches.
    // It is 3 in the required-feature row, because base false in the baseline is neither added nor
    // kept. Missing baseline entries count as false, so that row adds only contextmenu and keeps
    // nothing.
    const QList<Case> cases{
        {"nothing changes", selection(true, true, true), selection(true, true, true), {}, {}, 4},
        {"untick desktop icon", selection(true, true, true), selection(true, true, false), {}, {"desktopicon"}, 3},
        {"add the optional feature and a task", selection(false, false, true), selection(true, true, true),
         {"vespiraIntegration", "contextmenu"}, {}, 2},
        {"required feature never listed", selection(true, true, true, false), selection(true, true, true, true), {}, {},
         3},
        {"missing entries count as false", RequestedSelection(), selection(false, true, false), {"contextmenu"}, {}, 0},
    };
    for (const Case& c : cases) {
        // The third argument picks the direction: 1 lists additions and 0 lists removals.
        EXPECT_EQ(ids(wizard->selectionChanges(c.baseline, c.requested, 1)), c.added) << c.label;
        EXPECT_EQ(ids(wizard->selectionChanges(c.baseline, c.requested, 0)), c.removed) << c.label;
        EXPECT_EQ(wizard->countKeptSelections(c.baseline, c.requested), c.kept) << c.label;
    }
    // Entries carry the feature's source text and the task component's title.
    const QList<SelectionChange> removed =
        wizard->selectionChanges(selection(true, true, true), selection(false, true, false), 0);
    // Removals come back with the feature before the task: vespiraIntegration, then desktopicon.
    ASSERT_EQ(removed.size(), 2);
    EXPECT_EQ(removed.at(0).title, wizard->featureModel().feature("vespiraIntegration")->displaySourceText);
    EXPECT_EQ(removed.at(1).title, wizard->findTaskEntry("desktopicon")->title);
    EXPECT_EQ(wizard->findTaskEntry("application"), nullptr); // has children: not a task
}
