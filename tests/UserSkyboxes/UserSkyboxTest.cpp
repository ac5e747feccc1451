/*
 * Tests the user skybox library that AppearanceSettingsManager keeps in its User, Preview and
 * per-process Pending folders. Staging copies imported panoramas into User and writes JPEG
 * previews without changing the held list. A commit validates the staged and ordered items, saves
 * through the manager's save callback, then changes the list, the background settings and the
 * other values, and emits signals; loading settings back drops invalid entries and sweeps files
 * older than the settings save. The Library fixture points the XDG data and config folders at a
 * temporary root. SavingManager writes the manager's own stream to the settings file so loadInto
 * and other processes read back what was committed.
 */
#include "AppearanceSettingsManager.h"
#include "DirAtlas.h"
#include "SettingsStore.h"
#include "TestFiles.h"
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QProcess>
#include <QSaveFile>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTextStream>
#include <gtest/gtest.h>

#include <memory>

using AM = AppearanceSettingsManager;
using Item = CanvasBackgroundUserSkyboxItem;
using Request = CanvasBackgroundUserSkyboxImportRequest;
using tarsilon::test::writeFile;

namespace {

// A fresh user data root and config folder for one test, with the library's folders at hand.
class Library
{
public:
    // Saves the current XDG_DATA_HOME and XDG_CONFIG_HOME, then points both into the temporary
    // root, so DirAtlas and SettingsStore paths land there; the destructor restores them.
    Library()
    {
        m_saved = {qgetenv("XDG_DATA_HOME"), qgetenv("XDG_CONFIG_HOME")};
        qputenv("XDG_DATA_HOME", QFile::encodeName(m_root.filePath("data")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_root.filePath("config")));
        QDir().mkpath(m_root.filePath("sources"));
    }
    ~Library()
    {
        qputenv("XDG_DATA_HOME", m_saved.first);
        qputenv("XDG_CONFIG_HOME", m_saved.second);
    }

    QString folder(const char* name) const { return DirAtlas::getUserDataRootPath() + "/Assets/Skybox/" + name; }
    // The pending folder of this process is named after its process id.
    QString ownPending() const { return folder("Pending") + "/" + QString::number(QCoreApplication::applicationPid()); }
    // Plain file names in name order. QDir::Files leaves out hidden files, so ".hidden.png" never
    // appears in these lists.
    QStringList files(const char* name) const { return QDir(folder(name)).entryList(QDir::Files, QDir::Name); }

    // A 2:1 test panorama in the sources folder.
    QString source(const QString& name, QColor colour = Qt::darkCyan) const
    {
        // A 512×256 (2:1) image. The suffix picks the format: jpg or jpeg gives JPG, webp gives
        // WEBP, and anything else, such as "sky.gif" or "raw", is written as PNG data under that
        // name.
        QImage image(512, 256, QImage::Format_RGB32);
        image.fill(colour);
        const QString path = m_root.filePath("sources/" + name);
        const QString suffix = QFileInfo(name).suffix().toLower();
        image.save(path, suffix == "jpg" || suffix == "jpeg" ? "JPG" : suffix == "webp" ? "WEBP" : "PNG");
        return path;
    }
    // A file with an image name but text content, so reading it as an image fails.
    QString junk(const QString& name) const
    {
        const QString path = m_root.filePath("sources/" + name);
        writeFile(path, "not an image");
        return path;
    }

private:
    QTemporaryDir m_root;
    std::pair<QByteArray, QByteArray> m_saved;
};

// Moves the modification time `seconds` into the past; a negative value moves it into the future.
void age(const QString& path, int seconds)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    ASSERT_TRUE(file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-seconds), QFileDevice::FileModificationTime));
}

// A manager that writes its sections to the settings file on every save request, as the store
// does; `failSaves` makes the save fail instead.
struct SavingManager
{
    // `saves` counts every save request, including failed ones; with `failSaves` set, save returns
    // false before writing anything.
    int saves = 0;
    bool failSaves = false;
    // The callback captures `this`, so a SavingManager has to stay where it was created for the
    // callback to reach its own counter.
    AM manager{[this] { return save(); }};

    bool save()
    {
        ++saves;
        if (failSaves)
            return false;
        // The settings file holds only the manager's sections, written in one QSaveFile commit.
        const QString path = SettingsStore::configFilePath();
        QDir().mkpath(QFileInfo(path).absolutePath());
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        QTextStream stream(&file);
        stream.setCodec("UTF-8");
        manager.appendToStream(stream);
        stream.flush();
        return file.commit();
    }
};

// Loads the settings file (or `text`) into `manager` as the store does at start-up.
void loadInto(AM& manager, const QByteArray& text = {})
{
    // QSettings reads a copy in a temporary folder, never the settings file itself. An empty
    // `text` means "copy the current settings file".
    QTemporaryDir dir;
    const QString copy = dir.filePath("settings.ini");
    if (text.isEmpty())
        QFile::copy(SettingsStore::configFilePath(), copy);
    else
        ASSERT_TRUE(writeFile(copy, text));
    QSettings settings(copy, QSettings::IniFormat);
    settings.setIniCodec("UTF-8");
    manager.loadFromSettings(settings);
}

QStringList fileNames(const QList<Item>& items)
{
    QStringList names;
    for (const Item& item : items)
        names << item.fileName;
    return names;
}

QStringList displayNames(const QList<Item>& items)
{
    QStringList names;
    for (const Item& item : items)
        names << item.displayName;
    return names;
}

// Stages `count` panoramas and commits them in order.
QList<Item> commitNew(SavingManager& m, const Library& lib, const QStringList& names)
{
    QList<Request> requests;
    for (const QString& name : names)
        requests << Request{lib.source(name + ".png"), name};
    QList<Item> staged;
    QString error;
    EXPECT_TRUE(m.manager.stageUserSkyboxItems(requests, {}, &staged, &error)) << error.toStdString();
    QList<Item> ordered = m.manager.getUserSkyboxItems() + staged;
    EXPECT_TRUE(m.manager.commitStagedUserSkyboxChanges({}, staged, ordered, m.manager.getCanvasBackgroundSettings(),
                                                        m.manager.getLastPanoramaImportDirectory(),
                                                        m.manager.getColorDialogCustomColors(), nullptr, &error))
        << error.toStdString();
    return staged;
}

} // namespace

TEST(UserSkyboxLibrary, StagesAndCommitsUnderUniqueNames)
{
    Library lib;
    SavingManager m;
    QList<Item> staged;
    QString error;
    // Expected names: "Sky" twice gives Sky.png and Sky(1).png. "  My:Sky.JPG " is trimmed, ":"
    // becomes "_", and the ".JPG" it carries is dropped; the suffix comes from the source,
    // lowercased, giving My_Sky.jpg. "..." has nothing usable and becomes Panorama.webp.
    const QList<Request> requests{{lib.source("first.PNG"), "Sky"},
                                  {lib.source("second.png"), "Sky"},
                                  {lib.source("third.jpg"), "  My:Sky.JPG "},
                                  {lib.source("fourth.webp"), "..."}};
    ASSERT_TRUE(m.manager.stageUserSkyboxItems(requests, {}, &staged, &error)) << error.toStdString();
    EXPECT_EQ(fileNames(staged), QStringList({"Sky.png", "Sky(1).png", "My_Sky.jpg", "Panorama.webp"}));
    EXPECT_EQ(displayNames(staged), QStringList({"Sky", "Sky(1)", "My_Sky", "Panorama"}));
    EXPECT_EQ(lib.files("User"), QStringList({"My_Sky.jpg", "Panorama.webp", "Sky(1).png", "Sky.png"}));
    // Each preview is named after its image plus ".jpg" and is a 320×160 JPEG.
    EXPECT_EQ(lib.files("Preview"),
              QStringList({"My_Sky.jpg.jpg", "Panorama.webp.jpg", "Sky(1).png.jpg", "Sky.png.jpg"}));
    QImageReader preview(lib.folder("Preview") + "/Sky.png.jpg");
    EXPECT_EQ(preview.format(), "jpeg");
    EXPECT_EQ(preview.size(), QSize(320, 160));
    EXPECT_EQ(staged.at(0).imagePath, lib.folder("User") + "/Sky.png");
    // Staging writes files but neither changes the held list nor saves.
    EXPECT_TRUE(m.manager.getUserSkyboxItems().isEmpty()) << "only the commit changes the list";
    EXPECT_EQ(m.saves, 0);

    // Commit three of them in a new order and with a display name files may not carry.
    QStringList order;
    QObject::connect(&m.manager, &AM::userSkyboxItemsChanged, [&] { order << "items"; });
    QObject::connect(&m.manager, &AM::canvasBackgroundSettingsChanged, [&] { order << "background"; });
    QObject::connect(&m.manager, &AM::lastPanoramaImportDirectoryChanged, [&] { order << "directory"; });
    QObject::connect(&m.manager, &AM::colorDialogCustomColorsChanged, [&] { order << "colours"; });
    // Reorders three of the four. A display name may hold ":" because it is never a file name, and
    // the blank "   " falls back to the file's base name, My_Sky.
    QList<Item> ordered{staged.at(1), staged.at(0), staged.at(2)};
    ordered[0].displayName = "Evening: sky";
    ordered[2].displayName = "   ";
    CanvasBackgroundSettings background;
    background.mode = CustomPanorama;
    // The selection is matched ignoring case, so "sky(1).PNG" resolves to the Sky(1).png image.
    // The name stays as given, and the reloaded settings return it unchanged.
    background.selectedUserSkyboxFileName = "sky(1).PNG";
    background.solidColorName = "#112233";
    ASSERT_TRUE(m.manager.commitStagedUserSkyboxChanges({}, staged, ordered, background, "/pics/./x/", {QColor(Qt::red)},
                                                        nullptr, &error))
        << error.toStdString();
    EXPECT_EQ(m.saves, 1);
    // Exactly one save, then the four change signals in this order.
    EXPECT_EQ(order, QStringList({"items", "background", "directory", "colours"}));
    const QList<Item> held = m.manager.getUserSkyboxItems();
    EXPECT_EQ(fileNames(held), QStringList({"Sky(1).png", "Sky.png", "My_Sky.jpg"}));
    EXPECT_EQ(displayNames(held), QStringList({"Evening: sky", "Sky", "My_Sky"}));
    EXPECT_EQ(m.manager.getCanvasBackgroundSettings().selectedUserSkyboxImagePath, lib.folder("User") + "/Sky(1).png");
    // "/pics/./x/" is stored cleaned as "/pics/x".
    EXPECT_EQ(m.manager.getLastPanoramaImportDirectory(), "/pics/x");
    Item found;
    // A lookup by file name ignores case; a full path is not a managed name and finds nothing.
    EXPECT_TRUE(m.manager.getUserSkyboxItem("SKY.PNG", &found));
    EXPECT_EQ(found.fileName, "Sky.png");
    EXPECT_FALSE(m.manager.getUserSkyboxItem(lib.folder("User") + "/Sky.png", nullptr)) << "a path is no managed name";

    // The same inputs again change nothing and save nothing.
    ASSERT_TRUE(m.manager.commitStagedUserSkyboxChanges({}, {}, held, m.manager.getCanvasBackgroundSettings(), "/pics/x",
                                                        {QColor(Qt::red)}, nullptr, &error));
    EXPECT_EQ(m.saves, 1);

    // The saved list loads back; the staged item left out of the commit is swept once it is older
    // than the save.
    age(lib.folder("User") + "/Panorama.webp", 60);
    age(lib.folder("Preview") + "/Panorama.webp.jpg", 60);
    AM reloaded(nullptr);
    loadInto(reloaded);
    EXPECT_EQ(reloaded.getUserSkyboxItems(), held);
    EXPECT_EQ(reloaded.getCanvasBackgroundSettings().selectedUserSkyboxFileName, "sky(1).PNG");
    EXPECT_EQ(lib.files("User"), QStringList({"My_Sky.jpg", "Sky(1).png", "Sky.png"}));
    EXPECT_EQ(lib.files("Preview"), QStringList({"My_Sky.jpg.jpg", "Sky(1).png.jpg", "Sky.png.jpg"}));
}

TEST(UserSkyboxLibrary, FailedStagingLeavesNoFiles)
{
    Library lib;
    SavingManager m;
    struct Case
    {
        const char* label;
        QList<Request> requests;
        QString error;
    };
    // In "third preview fails", two items are staged before the junk file fails, and none of their
    // files may remain. In "missing source", the copy itself fails.
    const QList<Case> cases{
        {"unsupported suffix", {{lib.source("sky.gif"), "Sky"}}, "Failed to prepare skybox asset path."},
        {"no suffix", {{lib.source("sky"), "Sky"}}, "Failed to prepare skybox asset path."},
        {"third preview fails",
         {{lib.source("a.png"), "A"}, {lib.source("b.png"), "B"}, {lib.junk("c.png"), "C"}},
         "Failed to read panorama image."},
        {"missing source", {{lib.source("a.png"), "A"}, {"/nonexistent/x.png", "X"}},
         "Failed to copy panorama file to user data folder."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Starts with one item so the test shows that a failure empties the output list.
        QList<Item> staged{Item{}};
        QString error;
        EXPECT_FALSE(m.manager.stageUserSkyboxItems(c.requests, {}, &staged, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_TRUE(staged.isEmpty());
        EXPECT_TRUE(lib.files("User").isEmpty());
        EXPECT_TRUE(lib.files("Preview").isEmpty());
    }
}

TEST(UserSkyboxLibrary, LimitsAndChecksWhatACommitMayInstall)
{
    Library lib;
    SavingManager m;
    commitNew(m, lib, {"A", "B", "C", "D", "E", "F", "G", "H"});
    const QList<Item> held = m.manager.getUserSkyboxItems();
    ASSERT_EQ(held.size(), 8);
    const int savesBefore = m.saves;

    // 8 held − 1 removed + 3 new = 10 is allowed; a fourth, or a removal that names nothing, is not.
    const QList<Request> three{{lib.source("n1.png"), "N1"}, {lib.source("n2.png"), "N2"}, {lib.source("n3.png"), "N3"}};
    QList<Item> staged;
    QString error;
    // 8 held − 1 removed + 4 new = 11 exceeds the limit.
    EXPECT_FALSE(m.manager.stageUserSkyboxItems(three + QList<Request>{{lib.source("n4.png"), "N4"}}, {"a.PNG"}, &staged, &error));
    EXPECT_EQ(error, "Custom background limit reached.");
    // Names that are not held remove nothing, even when repeated: 8 + 3 = 11 is refused.
    EXPECT_FALSE(m.manager.stageUserSkyboxItems(three, {"Nope.png", "Nope.png"}, &staged, &error));
    EXPECT_EQ(error, "Custom background limit reached.");
    // "a.PNG" and "A.png" name the same item ignoring case and count once: 8 − 1 + 3 = 10 is
    // allowed.
    ASSERT_TRUE(m.manager.stageUserSkyboxItems(three, {"a.PNG", "A.png"}, &staged, &error)) << error.toStdString();
    ASSERT_EQ(staged.size(), 3);

    // Commits that must be refused, each leaving everything as it was.
    const QList<Item> withoutA = held.mid(1);
    QList<Item> sameDisplayName = withoutA + staged;
    // withoutA starts at B, so index 1 is C. Renaming it "b" clashes with B ignoring case.
    sameDisplayName[1].displayName = "b"; // B is at index 0
    QList<Item> damagedStaged = staged;
    damagedStaged[0].imagePath += ".moved";
    struct Case
    {
        const char* label;
        QList<Item> staged;
        QList<Item> ordered;
        QString error;
    };
    // Each case breaks one rule: the removed A is still ordered, a staged item appears twice, an
    // unknown item appears, a staged image path was changed, or two display names are equal
    // ignoring case.
    const QList<Case> cases{
        {"ordered item was removed", staged, held.mid(0, 7) + staged, "Prepared skybox assets are invalid."},
        {"ordered item repeats", staged, withoutA.mid(0, 6) + staged.mid(0, 1) + staged, "Prepared skybox assets are invalid."},
        {"unknown ordered item", staged, withoutA + QList<Item>{Item{"Other.png", "Other", {}, {}}}, "Prepared skybox assets are invalid."},
        {"staged item does not match its paths", damagedStaged, withoutA + staged, "Prepared skybox assets are invalid."},
        {"display names equal ignoring case", staged, sameDisplayName, "Prepared skybox display names are invalid."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // A refused commit must leave the held list and the save count as they were.
        EXPECT_FALSE(m.manager.commitStagedUserSkyboxChanges({"A.png"}, c.staged, c.ordered,
                                                             m.manager.getCanvasBackgroundSettings(), {}, {}, nullptr, &error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(m.manager.getUserSkyboxItems(), held);
        EXPECT_EQ(m.saves, savesBefore);
    }

    // A staged file that disappeared before the commit is refused too.
    QFile::rename(staged.at(2).previewPath, staged.at(2).previewPath + ".away");
    EXPECT_FALSE(m.manager.commitStagedUserSkyboxChanges({"A.png"}, staged, withoutA + staged,
                                                         m.manager.getCanvasBackgroundSettings(), {}, {}, nullptr, &error));
    EXPECT_EQ(error, "Prepared skybox assets are invalid.");
    QFile::rename(staged.at(2).previewPath + ".away", staged.at(2).previewPath);

    // The valid commit removes A's files after the save.
    CanvasBackgroundUserSkyboxCommitResult result;
    // Filled beforehand to show that a successful commit resets the leftover list.
    result.leftoverFiles << "stale";
    ASSERT_TRUE(m.manager.commitStagedUserSkyboxChanges({"A.png"}, staged, withoutA + staged,
                                                        m.manager.getCanvasBackgroundSettings(), {}, {}, &result, &error))
        << error.toStdString();
    // 7 kept plus 3 new makes 10, and A's image and preview are deleted after the save.
    EXPECT_EQ(m.manager.getUserSkyboxItems().size(), 10);
    EXPECT_TRUE(result.leftoverFiles.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(lib.folder("User") + "/A.png"));
    EXPECT_FALSE(QFileInfo::exists(lib.folder("Preview") + "/A.png.jpg"));

    // Full: one more is refused before any file is touched.
    EXPECT_FALSE(m.manager.stageUserSkyboxItems({{lib.source("n5.png"), "N5"}}, {}, &staged, &error));
    EXPECT_EQ(error, "Custom background limit reached.");
    EXPECT_EQ(lib.files("User").size(), 10);
}

TEST(UserSkyboxLibrary, AFailedSaveChangesNothing)
{
    Library lib;
    SavingManager m;
    const QList<Item> first = commitNew(m, lib, {"Keep", "Drop"});
    CanvasBackgroundSettings selected;
    selected.mode = CustomPanorama;
    selected.selectedUserSkyboxFileName = "Drop.png";
    selected.solidColorName = "#445566";
    // Selects Drop.png, which the commit below removes.
    m.manager.setCanvasBackgroundSettings(selected);
    const QList<Item> held = m.manager.getUserSkyboxItems();
    const CanvasBackgroundSettings background = m.manager.getCanvasBackgroundSettings();
    ASSERT_EQ(background.mode, CustomPanorama);
    const QStringList userFiles = lib.files("User");

    QList<Item> staged;
    QString error;
    ASSERT_TRUE(m.manager.stageUserSkyboxItems({{lib.source("new.png"), "New"}}, {"Drop.png"}, &staged, &error));
    m.failSaves = true;
    QSignalSpy items(&m.manager, &AM::userSkyboxItemsChanged);
    QSignalSpy backgroundSpy(&m.manager, &AM::canvasBackgroundSettingsChanged);
    // With saves failing, the commit must change neither the list, the background, the import
    // folder nor the colours. The staged New.png stays on disk until the caller discards it.
    EXPECT_FALSE(m.manager.commitStagedUserSkyboxChanges({"Drop.png"}, staged, held.mid(0, 1) + staged,
                                                         AM::makeDefaultCanvasBackgroundSettings(), "/elsewhere",
                                                         {QColor(Qt::blue)}, nullptr, &error));
    EXPECT_EQ(error, "Failed to save appearance settings.");
    EXPECT_EQ(m.manager.getUserSkyboxItems(), held);
    EXPECT_EQ(m.manager.getCanvasBackgroundSettings(), background);
    EXPECT_TRUE(m.manager.getLastPanoramaImportDirectory().isEmpty());
    EXPECT_TRUE(m.manager.getColorDialogCustomColors().isEmpty());
    EXPECT_EQ(lib.files("User"), QStringList(userFiles + QStringList{"New.png"}));

    // Removing at once fails the same way.
    const CanvasBackgroundUserSkyboxRemovalResult removal = m.manager.removeUserSkyboxItem("Drop.png");
    EXPECT_FALSE(removal.removed);
    EXPECT_EQ(m.manager.getUserSkyboxItems(), held);
    EXPECT_EQ(m.manager.getCanvasBackgroundSettings(), background);
    EXPECT_TRUE(QFileInfo::exists(lib.folder("User") + "/Drop.png"));
    EXPECT_EQ(items.count() + backgroundSpy.count(), 0);

    // The caller discards what it staged.
    m.manager.discardStagedUserSkyboxItems(staged);
    EXPECT_EQ(lib.files("User"), userFiles);
    Q_UNUSED(first);
}

TEST(UserSkyboxLibrary, RemovingTheSelectedSkyboxKeepsTheSolidColour)
{
    Library lib;
    SavingManager m;
    commitNew(m, lib, {"One", "Two"});
    CanvasBackgroundSettings selected;
    selected.mode = CustomPanorama;
    selected.selectedUserSkyboxFileName = "Two.png";
    selected.solidColorName = "#ABCDEF";
    m.manager.setCanvasBackgroundSettings(selected);

    QStringList order;
    QObject::connect(&m.manager, &AM::userSkyboxItemsChanged, [&] { order << "items"; });
    QObject::connect(&m.manager, &AM::canvasBackgroundSettingsChanged, [&] { order << "background"; });
    // An unknown name removes nothing.
    EXPECT_FALSE(m.manager.removeUserSkyboxItem("Three.png").removed);
    // "one.png" matches One ignoring case. Because One is not selected, only the items signal
    // fires.
    CanvasBackgroundUserSkyboxRemovalResult result = m.manager.removeUserSkyboxItem("one.png");
    EXPECT_TRUE(result.removed);
    EXPECT_EQ(order, QStringList({"items"}));
    // Removing the selected skybox signals items, then background: the mode falls back to
    // DefaultSkyBox, the selection is cleared, and the solid colour is kept.
    result = m.manager.removeUserSkyboxItem("Two.png");
    EXPECT_TRUE(result.removed);
    EXPECT_TRUE(result.leftoverFiles.isEmpty());
    EXPECT_EQ(order, QStringList({"items", "items", "background"}));
    const CanvasBackgroundSettings after = m.manager.getCanvasBackgroundSettings();
    EXPECT_EQ(after.mode, DefaultSkyBox);
    EXPECT_EQ(after.solidColorName, "#ABCDEF");
    EXPECT_TRUE(after.selectedUserSkyboxFileName.isEmpty());
    EXPECT_TRUE(lib.files("User").isEmpty());
    EXPECT_TRUE(lib.files("Preview").isEmpty());
}

TEST(UserSkyboxLibrary, LoadKeepsValidEntriesAndReconcilesTheFolders)
{
    Library lib;
    const QString user = lib.folder("User");
    QDir().mkpath(user);
    const QString image = lib.source("src.png");
    // Copies of one valid PNG. Of these names the load keeps only "Sky.PNG"; "Sky", "Sky.gif",
    // "a..b.png" and "Sky .png" end up deleted.
    for (const char* name : {"Sky.PNG", "Sky", "Sky.gif", "a..b.png", "Sky .png"})
        ASSERT_TRUE(QFile::copy(image, user + "/" + name));
    ASSERT_TRUE(QFile::copy(lib.source("night.webp"), user + "/Night.sky.webp"));
    // Stray.png and .hidden.png are empty files the settings never name. The preview Gone.png.jpg
    // has no image, and the Night preview is unreadable.
    ASSERT_TRUE(writeFile(user + "/Stray.png"));
    ASSERT_TRUE(writeFile(user + "/.hidden.png"));
    ASSERT_TRUE(writeFile(lib.folder("Preview") + "/Gone.png.jpg"));
    ASSERT_TRUE(writeFile(lib.folder("Preview") + "/Night.sky.webp.jpg", "unreadable preview"));
    ASSERT_TRUE(writeFile(lib.ownPending() + "/Mine_1.png"));
    // A pending folder named after a process id that is expected to have ended.
    ASSERT_TRUE(writeFile(lib.folder("Pending") + "/999999999/Theirs_1.png")); // a process that has ended
    // Aged ten minutes so that each file is older than the settings save below.
    for (const QString& path : {user + "/Stray.png", user + "/.hidden.png", lib.folder("Preview") + "/Gone.png.jpg",
                                user + "/Sky", user + "/Sky.gif", user + "/a..b.png", user + "/Sky .png"})
        age(path, 600);

    // The settings file is saved now: everything above is older than the save.
    const QByteArray text = "[Appearance]\n"
                            "CanvasBackgroundMode=CustomPanorama\nSelectedUserSkybox=Gone.png\nCanvasBackgroundColor=#010203\n"
                            "[Appearance/UserSkyboxes]\n"
                            "0=Sky\n1=Sky.gif\n2=a..b.png\n4=Sky .png\n5=C:Sky.png\n6=sub/Sky.png\n"
                            "7=Sky.PNG\n7.DisplayName=\"  Blue\\tsky  \"\n8=SKY.png\n9=Gone.png\n10=Night.sky.webp\n01=Sky.PNG\n";
    ASSERT_TRUE(writeFile(SettingsStore::configFilePath(), text));
    // A file staged by another window after that save must survive.
    ASSERT_TRUE(writeFile(user + "/Fresh.png"));
    age(user + "/Fresh.png", -5);

    AM m(nullptr);
    loadInto(m, text);
    const QList<Item> items = m.getUserSkyboxItems();
    EXPECT_EQ(fileNames(items), QStringList({"Sky.PNG", "Night.sky.webp"}));
    // "  Blue\tsky  " is trimmed and its tab becomes a space. Without a display name,
    // Night.sky.webp shows its name without the last suffix.
    EXPECT_EQ(displayNames(items), QStringList({"Blue sky", "Night.sky"}));
    EXPECT_EQ(items.at(1).previewPath, lib.folder("Preview") + "/Night.sky.webp.jpg");
    // A missing image resets the background to the built-in sky but keeps the solid colour.
    EXPECT_EQ(m.getCanvasBackgroundSettings().mode, DefaultSkyBox);
    EXPECT_EQ(m.getCanvasBackgroundSettings().solidColorName, "#010203");

    // Stray, the refused names and Gone's preview are swept. The hidden file stays, the unreadable
    // Night preview is made again, and Sky.PNG gets a preview of its own.
    EXPECT_EQ(lib.files("User"), QStringList({"Fresh.png", "Night.sky.webp", "Sky.PNG"}));
    EXPECT_TRUE(QFileInfo::exists(user + "/.hidden.png"));
    EXPECT_EQ(lib.files("Preview"), QStringList({"Night.sky.webp.jpg", "Sky.PNG.jpg"}));
    EXPECT_EQ(QImageReader(lib.folder("Preview") + "/Night.sky.webp.jpg").size(), QSize(320, 160)) << "remade";
    // Loading also empties this process's pending folder and removes the folder of the ended
    // process.
    EXPECT_FALSE(QFileInfo::exists(lib.ownPending() + "/Mine_1.png"));
    EXPECT_FALSE(QFileInfo::exists(lib.folder("Pending") + "/999999999"));

    // Written back renumbered.
    QString block;
    QTextStream stream(&block);
    m.appendToStream(stream);
    stream.flush();
    EXPECT_TRUE(block.contains("\n0=Sky.PNG\n0.DisplayName=Blue sky\n1=Night.sky.webp\n1.DisplayName=Night.sky\n"))
        << block.toStdString();
}

TEST(UserSkyboxLibrary, PendingCopiesLiveInTheProcessOwnFolder)
{
    Library lib;
    AM m(nullptr);
    const QString source = lib.source("My photo.JPG");
    Item item;
    QString error;
    // The pending item's file name is the key itself. The copy sits in this process's pending
    // folder as "<display name>_<key>.<lowercased suffix>", and it serves as its own preview.
    ASSERT_TRUE(m.createPendingUserSkyboxItem(source, "Sky", "k1", {}, &item, &error)) << error.toStdString();
    EXPECT_EQ(item.fileName, "k1");
    EXPECT_EQ(item.displayName, "Sky");
    EXPECT_EQ(item.imagePath, lib.ownPending() + "/Sky_k1.jpg");
    EXPECT_EQ(item.previewPath, item.imagePath);
    EXPECT_TRUE(QFileInfo(item.imagePath).isFile());

    Item second;
    // A blank display name takes the source's base name, "My photo". "sky" clashes with "Sky"
    // ignoring case and becomes "sky(1)", and the "/" in "k/3" becomes "_" in the file name.
    ASSERT_TRUE(m.createPendingUserSkyboxItem(source, "  ", "k2", {item}, &second, &error));
    EXPECT_EQ(second.displayName, "My photo") << "the source's name stands in for a blank one";
    Item third;
    ASSERT_TRUE(m.createPendingUserSkyboxItem(source, "sky", "k/3", {item, second}, &third, &error));
    EXPECT_EQ(third.displayName, "sky(1)");
    EXPECT_EQ(QFileInfo(third.imagePath).fileName(), "sky(1)_k_3.jpg");

    struct Case
    {
        const char* label;
        QString source;
        bool withItem;
        QString error;
    };
    // Each failure must return its message and, when an output item is given, reset it to an empty
    // Item.
    const QList<Case> failures{
        {"no item", source, false, "Pending skybox output item is null."},
        {"missing source", "/nonexistent.png", true, "Pending skybox source file does not exist."},
        {"no suffix", lib.source("raw"), true, "Failed to prepare pending skybox asset path."},
        {"gif", lib.source("anim.gif"), true, "Failed to prepare pending skybox asset path."},
    };
    for (const Case& c : failures) {
        SCOPED_TRACE(c.label);
        Item out{"x", "x", "x", "x"};
        EXPECT_FALSE(m.createPendingUserSkyboxItem(c.source, "S", "k", {}, c.withItem ? &out : nullptr, &error));
        EXPECT_EQ(error, c.error);
        if (c.withItem) {
            EXPECT_EQ(out, Item());
        }
    }

    // Discarding accepts only files in the pending folder and returns false once the file is gone.
    EXPECT_FALSE(m.discardPendingUserSkyboxFile(source)) << "outside the pending folder";
    EXPECT_TRUE(QFileInfo::exists(source));
    EXPECT_TRUE(m.discardPendingUserSkyboxFile(item.imagePath));
    EXPECT_FALSE(m.discardPendingUserSkyboxFile(item.imagePath));
    QStringList remaining;
    // The two pending copies still left (second and third) are removed and counted; none remains.
    EXPECT_EQ(m.clearPendingUserSkyboxFiles(&remaining), 2);
    EXPECT_TRUE(remaining.isEmpty());
}

TEST(UserSkyboxLibrary, AnotherProcessStartingKeepsThisProcessFiles)
{
    Library lib;
    SavingManager m;
    commitNew(m, lib, {"Held"});
    // A stray file old enough for any starting process to sweep.
    ASSERT_TRUE(writeFile(lib.folder("User") + "/Stray.png"));
    age(lib.folder("User") + "/Stray.png", 600);

    // This window has a pending copy and staged files it has not committed yet.
    Item pending;
    QString error;
    // A pending copy, then a staged import made from that copy; neither is committed yet.
    ASSERT_TRUE(m.manager.createPendingUserSkyboxItem(lib.source("p.png"), "Pending", "k", {}, &pending, &error));
    QList<Item> staged;
    ASSERT_TRUE(m.manager.stageUserSkyboxItems({{pending.imagePath, "Added"}}, {}, &staged, &error));

    // Another viewer starts: it loads the settings and reconciles the library.
    QProcess other;
    // The probe inherits this process's environment, with the XDG folders the Library fixture set,
    // so it loads the same settings and library.
    other.start(QStringLiteral(TARSILON_TEST_BIN_DIR "/PrefStoreProbe"), {"init"});
    ASSERT_TRUE(other.waitForFinished(60000));
    ASSERT_EQ(other.exitCode(), 0) << other.readAllStandardError().toStdString();

    // The other process swept the stray file but kept this process's pending copy and its staged
    // image and preview, so the later commit still succeeds.
    EXPECT_FALSE(QFileInfo::exists(lib.folder("User") + "/Stray.png")) << "the other process did sweep";
    EXPECT_TRUE(QFileInfo::exists(pending.imagePath));
    EXPECT_TRUE(QFileInfo::exists(staged.at(0).imagePath));
    EXPECT_TRUE(QFileInfo::exists(staged.at(0).previewPath));
    ASSERT_TRUE(m.manager.commitStagedUserSkyboxChanges({}, staged, m.manager.getUserSkyboxItems() + staged,
                                                        m.manager.getCanvasBackgroundSettings(), {}, {}, nullptr, &error))
        << error.toStdString();
    EXPECT_EQ(fileNames(m.manager.getUserSkyboxItems()), QStringList({"Held.png", "Added.png"}));

    // A third start keeps the committed files and removes the pending folder of the process that ended.
    other.start(QStringLiteral(TARSILON_TEST_BIN_DIR "/PrefStoreProbe"), {"init"});
    ASSERT_TRUE(other.waitForStarted(30000));
    const qint64 thirdPid = other.processId();
    ASSERT_TRUE(other.waitForFinished(60000));
    EXPECT_EQ(lib.files("User"), QStringList({"Added.png", "Held.png"}));
    QStringList expected{QString::number(QCoreApplication::applicationPid()), QString::number(thirdPid)};
    QStringList folders = QDir(lib.folder("Pending")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    expected.sort();
    folders.sort();
    EXPECT_EQ(folders, expected);
}
