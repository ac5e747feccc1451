/*
 * Checks the shared contribution and file-policy rules against tables of inputs and expected
 * answers. The UiContribution tests cover stable-id and order validation, which provider may
 * register which node, the defaults of the registration records, their round trip through
 * QVariant, and the application-thread check. The FilePolicy tests cover suffixes, the dialog
 * filter, suffix-to-format lookup, how remembered dialog folders are stored and read back, the
 * Desktop/Documents/home default, the source-type check and localized-text fallback. Tests that
 * change settings or the current directory undo this with a scope guard, so each test starts from
 * cleared settings.
 */
#include "AppSettingsManager.h"
#include "TarsilonFilePolicy.h"
#include "TarsilonOpenRequest.h"
#include "TarsilonUiContribution.h"
#include "TestSupport.h"

#include <QDir>
#include <QScopeGuard>
#include <QThread>
#include <QVariant>
#include <gtest/gtest.h>

using namespace TarsilonUiContribution;

TEST(UiContribution, StableIdAndOrderRules)
{
    struct Case {
        QString id;
        bool valid;
    };
    // An empty id, or any white space (blank, tab, newline) at either end, is refused. White space
    // inside the id, as in "a b", is accepted.
    const Case ids[] = {{"a", true},          {"Home.Node", true}, {"", false},     {"   ", false},
                        {" a", false},        {"a ", false},       {"\ta", false},  {"a\n", false},
                        {"a b", true}};
    for (const Case& c : ids)
        EXPECT_EQ(isValidStableId(c.id), c.valid) << c.id.toStdString();

    // Accepted orders run from 0 to 9999 inclusive. 10000 and every negative value down to the int
    // minimum are refused.
    EXPECT_TRUE(isValidOrder(0));
    EXPECT_TRUE(isValidOrder(9999));
    EXPECT_FALSE(isValidOrder(10000));
    EXPECT_FALSE(isValidOrder(-1));
    EXPECT_FALSE(isValidOrder(std::numeric_limits<int>::min()));
}

TEST(UiContribution, ProviderRules)
{
    struct Case {
        int provider;
        const char* id;
        bool defaultNode;
        bool accepted;
    };
    // From the table: Generic takes only non-default nodes outside these "ResourceCenter." ids.
    // Home takes only "ResourceCenter.Home", and only as the default node. Cloud takes
    // "ResourceCenter.Vespira" and "ResourceCenter.Downloads", and only as non-default nodes.
    // Provider 3 takes nothing.
    const Case cases[] = {
        {Generic, "My.Node", false, true},
        {Generic, "My.Node", true, false},
        {Generic, "ResourceCenter.Home", false, false},
        {Generic, "ResourceCenter.Downloads", false, false},
        {Home, "ResourceCenter.Home", true, true},
        {Home, "ResourceCenter.Home", false, false},
        {Home, "ResourceCenter.Downloads", true, false},
        {Cloud, "ResourceCenter.Vespira", false, true},
        {Cloud, "ResourceCenter.Downloads", false, true},
        {Cloud, "ResourceCenter.Vespira", true, false},
        {Cloud, "My.Node", false, false},
        {3, "My.Node", false, false},
        {Generic, "ResourceCenter.Settings", false, false},
        {Home, "ResourceCenter.Settings", true, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(providerAccepts(c.provider, QString::fromLatin1(c.id), c.defaultNode), c.accepted)
            << c.provider << " " << c.id << " " << c.defaultNode;
}

TEST(UiContribution, RecordsTravelInVariantsWithTheirDefaults)
{
    // The registration must run first, so that the qualified type names resolve through
    // QMetaType::type to the same ids as qMetaTypeId.
    registerMetaTypes();
    EXPECT_EQ(QMetaType::type("TarsilonUiContribution::OperationResult"), qMetaTypeId<OperationResult>());
    EXPECT_EQ(QMetaType::type("TarsilonUiContribution::CanvasBottomItemRegistration"),
              qMetaTypeId<CanvasBottomItemRegistration>());

    // The pinned defaults are an empty id with NotHandled, canvas bottom items at order 200 in
    // CanvasStatusLeft, title-bar right items at order 100, and ContributionRequest as the
    // activation reason.
    const OperationResult empty;
    EXPECT_TRUE(empty.stableId.isEmpty());
    EXPECT_EQ(empty.status, NotHandled);
    EXPECT_EQ(CanvasBottomItemRegistration().order, 200);
    EXPECT_EQ(CanvasBottomItemRegistration().zone, CanvasStatusLeft);
    EXPECT_EQ(TitleBarRightItemRegistration().order, 100);
    EXPECT_EQ(ResourceCenterNavigationActivationContext().reason, ContributionRequest);

    ResourceCenterNavigationNodeRegistration node;
    node.stableId = "n";
    node.activationHandler = [](const ResourceCenterNavigationActivationContext& c) { return c.stableId == "n"; };
    // The copy taken back out of the QVariant must still hold a callable handler. Calling it with
    // stable id "n" returns true, the lambda's own comparison.
    const auto back = QVariant::fromValue(node).value<ResourceCenterNavigationNodeRegistration>();
    ASSERT_TRUE(bool(back.activationHandler));
    EXPECT_TRUE(back.activationHandler({"n", {}, DefaultActivation}));
}

TEST(UiContribution, ApplicationThreadCheck)
{
    // The test body runs on the thread that owns the application, so the check holds there.
    // Waiting for the worker before deleting it and reading `worker` orders the read after the
    // worker's write.
    EXPECT_TRUE(onApplicationThread());
    bool worker = true;
    QThread* t = QThread::create([&] { worker = onApplicationThread(); });
    t->start();
    t->wait();
    delete t;
    EXPECT_FALSE(worker);
}

TEST(FilePolicy, FilterAndDialogFolders)
{
    // The filter lists the suffixes in the same order as supportedSuffixes, then adds an all-files
    // entry.
    EXPECT_EQ(TarsilonFilePolicy::supportedSuffixes(), (QStringList{"ksx", "json", "ply"}));
    EXPECT_EQ(TarsilonFilePolicy::openFileDialogFilter(), "Supported Files (*.ksx *.json *.ply);;All Files (*)");
    // The path is returned unchanged: blanks at either end and backslashes are kept. Only an
    // all-white-space path becomes an empty string.
    for (const char* folder : {"/data/models ", " /data/models", "/data/a\\b"})
        EXPECT_EQ(TarsilonFilePolicy::normalizedDialogPath(folder), folder);
    EXPECT_EQ(TarsilonFilePolicy::normalizedDialogPath(" \t "), QString());
}

TEST(FilePolicy, SuffixLookupAndResultsCaption)
{
    // Lookup trims white space, drops one leading dot and ignores case, so ".PLY" and " ply " both
    // give 3. "..ply" still has a dot after that and gives 0, as do an unknown suffix, an empty
    // one and a lone dot.
    const QList<QPair<QString, int>> suffixes{
        {".PLY", 3}, {" ply ", 3}, {"ply", 3}, {"KSX", 1}, {".json", 2},
        {"..ply", 0}, {"spz", 0}, {"", 0}, {".", 0},
    };
    for (const auto& c : suffixes)
        EXPECT_EQ(TarsilonFilePolicy::dataFormatForSuffix(c.first), c.second) << c.first.toStdString();
    EXPECT_EQ(TarsilonFilePolicy::supportedResultsText(), "Supported Results: 3DGS (KSX / 3D Tiles / PLY)");
}

TEST(FilePolicy, DialogsStartInTheRememberedFolderOfTheirKind)
{
    AppSettingsManager* settings = AppSettingsManager::instance();
    // The guard runs even when an ASSERT leaves the test early, so no remembered folder leaks into
    // later tests.
    auto cleanup = qScopeGuard([&] {
        settings->clearLastOpenFileDialogDirectory();
        settings->clearLastOpenFolderDialogDirectory();
    });
    settings->clearLastOpenFileDialogDirectory();
    settings->clearLastOpenFolderDialogDirectory();
    EXPECT_EQ(TarsilonFilePolicy::dialogStartDirectory(0), TarsilonFilePolicy::defaultDialogDirectory());

    // A folder was opened: the folder itself; a file: its folder. Each kind keeps its own.
    TarsilonOpenRequest::rememberDialogDirectory("/data/scans/", 1);
    // A file remembers its parent, keeping the trailing blank of "/data/models ". A folder loses
    // its trailing slash. Kind 7 reads the same folder as kind 0.
    TarsilonOpenRequest::rememberDialogDirectory("/data/models /a.ply", 0);
    EXPECT_EQ(TarsilonFilePolicy::dialogStartDirectory(1), "/data/scans");
    EXPECT_EQ(TarsilonFilePolicy::dialogStartDirectory(0), "/data/models ");
    EXPECT_EQ(TarsilonFilePolicy::dialogStartDirectory(7), "/data/models ");

    // A folder keeps the white space at its names' ends and its backslashes.
    settings->setLastOpenFolderDialogDirectory("/data/x/../y ");
    // The stored folder is cleaned on read: "/data/x/../y " becomes "/data/y ".
    EXPECT_EQ(TarsilonFilePolicy::dialogStartDirectory(1), "/data/y ");
    settings->setLastOpenFolderDialogDirectory("/data/a\\b");
    EXPECT_EQ(TarsilonFilePolicy::dialogStartDirectory(1), "/data/a\\b");
}

TEST(FilePolicy, RelativePathsAreRememberedAbsoluteAndARelativeFolderIsNone)
{
    AppSettingsManager* settings = AppSettingsManager::instance();
    const QString previous = QDir::currentPath();
    auto cleanup = qScopeGuard([&] {
        QDir::setCurrent(previous);
        settings->clearLastOpenFileDialogDirectory();
        settings->clearLastOpenFolderDialogDirectory();
    });
    // Moving to home gives relative paths a known base. `here` is read back after the change, so
    // the expected strings use the same form as currentPath.
    ASSERT_TRUE(QDir::setCurrent(QDir::homePath()));
    const QString here = QDir::currentPath();
    TarsilonOpenRequest::rememberDialogDirectory("models/a.ply", 0);
    TarsilonOpenRequest::rememberDialogDirectory("./scans/", 1);
    // The relative file "models/a.ply" is stored as its absolute parent. "./scans/" is stored
    // without the "./" and the trailing slash.
    EXPECT_EQ(settings->getLastOpenFileDialogDirectory(), here + "/models");
    EXPECT_EQ(settings->getLastOpenFolderDialogDirectory(), here + "/scans");

    // Relative text left by an older build names no folder: the dialog starts in the default one.
    settings->setLastOpenFolderDialogDirectory("tarsilon-sample.ply");
    // A relative stored folder counts as none, so the default folder is used.
    EXPECT_EQ(TarsilonFilePolicy::dialogStartDirectory(1), TarsilonFilePolicy::defaultDialogDirectory());
}

TEST(FilePolicy, DialogFolderIsTheFirstExistingOfDesktopDocumentsHome)
{
    // The test main points HOME at a fresh folder without Desktop or Documents.
    const QString home = QDir::cleanPath(QDir::homePath());
    const QString desktop = home + "/Desktop";
    const QString documents = home + "/Documents";
    auto cleanup = qScopeGuard([&] {
        QDir(desktop).removeRecursively();
        QDir(documents).removeRecursively();
    });
    // Creating Documents and then Desktop shows the priority: home alone, then Documents over
    // home, then Desktop over Documents. The guard removes both folders again.
    EXPECT_EQ(TarsilonFilePolicy::defaultDialogDirectory(), home);
    ASSERT_TRUE(QDir().mkpath(documents));
    EXPECT_EQ(TarsilonFilePolicy::defaultDialogDirectory(), documents);
    ASSERT_TRUE(QDir().mkpath(desktop));
    EXPECT_EQ(TarsilonFilePolicy::defaultDialogDirectory(), desktop);
}

TEST(FilePolicy, DataFormatsAndPluginResultTypes)
{
    const QList<TarsilonFilePolicy::SupportedFormat> formats = TarsilonFilePolicy::supportedFormats();
    ASSERT_EQ(formats.size(), 1);
    EXPECT_EQ(formats[0].id, "3DGS");
    EXPECT_EQ(formats[0].displayName, "3DGS");
    EXPECT_EQ(formats[0].suffixEntries, (QList<TarsilonFilePolicy::SuffixEntry>{{"ksx", 1}, {"json", 2}, {"ply", 3}}));
    EXPECT_EQ(formats[0].formatNames, (QStringList{"KSX", "3D Tiles", "PLY"}));

    // The type is trimmed but case-sensitive: " 3DGS " passes, while "3dgs" and the suffix name
    // "PLY" fail. The suffix ignores case but is not trimmed, so "ply ", " json" and ".ply" fail,
    // unlike dataFormatForSuffix.
    const struct {
        const char* type;
        const char* suffix;
        bool supported;
    } cases[] = {
        {"3DGS", "PLY", true},  {" 3DGS ", "json", true}, {"3DGS", "ply ", false}, {"3DGS", " json", false}, {"3DGS", "Ksx", true}, {"3dgs", "ply", false},
        {"", "ply", false},     {"  ", "ply", false},       {"3DGS", "", false},   {"3DGS", "  ", false},
        {"3DGS", ".ply", false}, {"3DGS", "spz", false},    {"3DGS", ".spz", false}, {"PLY", "ply", false},
    };
    for (const auto& c : cases) {
        // Starting from "untouched" shows the id is written only on success. The nullptr call
        // shows the out-parameter may be omitted with the same answer.
        QString formatId = "untouched";
        EXPECT_EQ(TarsilonFilePolicy::isSupportedSourceSuffix(c.type, c.suffix, &formatId), c.supported)
            << c.type << " / " << c.suffix;
        EXPECT_EQ(formatId, c.supported ? "3DGS" : "untouched") << c.type << " / " << c.suffix;
        EXPECT_EQ(TarsilonFilePolicy::isSupportedSourceSuffix(c.type, c.suffix, nullptr), c.supported);
    }
}

TEST(FilePolicy, SelectLocalizedTextFallsBackFromRegionToLanguageToDefault)
{
    TarsilonLocalizedText t;
    t.text = "Reduced detail";
    t.translations = {{"en_US", "Reduced detail (US)"}, {"en", "Reduced detail (en)"}, {"zh", ""},
                      {"zh_CN", "细节已降低"}};
    // Tags accept "-" or "_" and blanks at the ends. Lookup goes from region to language to
    // t.text: "en-GB" has no region entry and reaches "en", while "fr" and "" reach t.text.
    const struct {
        const char* language;
        QString expected;
    } cases[] = {
        {"en-US", QStringLiteral("Reduced detail (US)")},
        {" en_US ", QStringLiteral("Reduced detail (US)")},
        {"en-GB", QStringLiteral("Reduced detail (en)")},
        {" zh-CN ", QStringLiteral("细节已降低")},
        {"zh-TW", QStringLiteral("Reduced detail")}, // the empty "zh" entry counts as missing
        {"fr", QStringLiteral("Reduced detail")},
        {"", QStringLiteral("Reduced detail")},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TarsilonFilePolicy::selectLocalizedText(t, QString::fromUtf8(c.language), QStringLiteral("fallback")),
                  c.expected)
            << c.language;

    // With t.text empty, the fallback argument takes its place. "en-US" still reaches "en", while
    // "de_DE" with no entry, and "de" with an empty entry, both give "fallback".
    TarsilonLocalizedText onlyLanguage;
    onlyLanguage.translations = {{"en", "English"}};
    EXPECT_EQ(TarsilonFilePolicy::selectLocalizedText(onlyLanguage, "en-US", "fallback"), QStringLiteral("English"));
    EXPECT_EQ(TarsilonFilePolicy::selectLocalizedText(onlyLanguage, "de_DE", "fallback"), QStringLiteral("fallback"));
    onlyLanguage.translations = {{"de", ""}};
    EXPECT_EQ(TarsilonFilePolicy::selectLocalizedText(onlyLanguage, "de", "fallback"), QStringLiteral("fallback"));
}
