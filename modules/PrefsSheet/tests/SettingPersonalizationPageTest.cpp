// The Personalization page's own behaviour: the card grids and title editor, "Add..." with its file
// dialog and checks, the two lists' single selection, Edit Color, and the page's look in both themes.
#include "CanvasBackgroundListView.h"
#include "PersonalizationTestSupport.h"

#include <ModalAnswer.h>
#include <TestSupport.h>
#include <UxWidgets/UxColorDialog.h>
#include <UxWidgets/UxLineEdit.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxRadioButton.h>

#include <PixKit.h>

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QStandardItemModel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

using namespace prefssheet::test;
using tarsilon::test::answerModal;
using tarsilon::test::chooseInFileDialog;
using tarsilon::test::ModalAnswer;
using tarsilon::test::artifactPath;
using tarsilon::test::spin;
using tarsilon::test::waitUntil;

namespace {

// Runs `answer` on the next modal dialog, from the event loop that dialog starts; a dialog the answer
// leaves open fails the test (ModalAnswer.h). A test that expects no dialog deletes the returned watch.
ModalAnswer* whenModal(std::function<void(QDialog*)> answer)
{
    return answerModal<QDialog>(std::move(answer));
}

// Chooses `path` in the file dialog that "Add..." opens; `startFolder` receives the folder it opened in.
void chooseFile(const QString& path, QString* startFolder = nullptr)
{
    // startFolder is written through a pointer, so it must outlive the dialog; callers pass a
    // local that lives until the click returns.
    answerModal<QFileDialog>([path, startFolder](QFileDialog* dialog) {
        if (startFolder)
            *startFolder = dialog->directory().absolutePath();
        chooseInFileDialog(dialog, path);
    });
}

// Averages the channels over rect clipped to the image; n is at least 1, so a rect wholly outside
// gives black instead of dividing by zero.
QColor meanColor(const QImage& image, const QRect& rect)
{
    const QRect r = rect.intersected(image.rect());
    qint64 red = 0, green = 0, blue = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            red += qRed(p);
            green += qGreen(p);
            blue += qBlue(p);
        }
    }
    const qint64 n = qMax<qint64>(1, qint64(r.width()) * r.height());
    return QColor(int(red / n), int(green / n), int(blue / n));
}

// Tolerance applies per channel, unlike the summed differences used in the other screenshot
// checks.
bool close(const QColor& a, const QColor& b, int tolerance)
{
    return qAbs(a.red() - b.red()) <= tolerance && qAbs(a.green() - b.green()) <= tolerance
           && qAbs(a.blue() - b.blue()) <= tolerance;
}

// Members are built in declaration order: view needs parent and the delegate needs view, and Qt
// parenting deletes both with parent.
class CanvasBackgroundGrid : public ::testing::Test
{
protected:
    // Replaces the model's rows with n items named "Card 0", "Card 1" and so on.
    void fill(int n)
    {
        model.clear();
        for (int i = 0; i < n; ++i)
            model.appendRow(new QStandardItem(QStringLiteral("Card %1").arg(i)));
    }
    QWidget parent;
    CanvasBackgroundListView* view = new CanvasBackgroundListView(&parent);
    QStandardItemModel model;
    CanvasBackgroundCardDelegate* delegate = new CanvasBackgroundCardDelegate(view);
};

class SettingPersonalizationPageFlow : public PersonalizationFixture
{
protected:
    void SetUp() override
    {
        // Set before the fixture builds the page so that file dialogs are Qt widget dialogs the
        // tests can find and drive, e.g. through their fileNameEdit field.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        PersonalizationFixture::SetUp();
        // The fixture's page is shown inside its host so clicks and grabs work; TearDown detaches
        // it before the base fixture deletes either.
        page->setParent(host.get());
        page->setGeometry(20, 20, 860, 860);
        page->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(host.get()));
    }
    void TearDown() override
    {
        page->setParent(nullptr);
        PersonalizationFixture::TearDown();
    }
    void clickCard(CanvasBackgroundListView* view, int row)
    {
        const QRect r = view->visualRect(view->model()->index(row, 0));
        // The click lands 10 px below the cell's center.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center() + QPoint(0, 10));
    }
    QList<int> selectedRows(CanvasBackgroundListView* view) const
    {
        QList<int> rows;
        for (const QModelIndex& i : view->selectionModel()->selectedIndexes())
            rows << i.row();
        return rows;
    }
};

} // namespace

TEST_F(CanvasBackgroundGrid, GeometryFollowsTheAvailableWidth)
{
    configureCardListView(view);
    view->setModel(&model);
    view->setItemDelegate(delegate);
    struct Case
    {
        const char* label;
        int width;
        int items;
        int columns;
        QSize cell;
        QSize card;
        QSize viewSize;
    };
    // The expected numbers fit a 4 px margin and 16 px spacing with the leftover pixel dropped: at
    // 800, (800 - 8 - 32) / 3 = 253 wide cells and a view of 4 + 3 * 253 + 2 * 16 + 4 = 799 by 4 +
    // 142 + 16 + 142 + 4 = 308; four columns start at 1032, and width 0 falls back to four 264 px
    // columns.
    const Case cases[] = {
        {"800 px, two rows", 800, 4, 3, {253, 142}, {245, 138}, {799, 308}},
        {"1031 px keeps three columns", 1031, 3, 3, {330, 185}, {322, 181}, {1030, 193}},
        {"1032 px takes four", 1032, 3, 4, {244, 137}, {236, 133}, {1032, 145}},
        {"not laid out yet", 0, 1, 4, {264, 148}, {256, 144}, {1112, 156}},
        {"an empty model", 800, 0, 3, {253, 142}, {245, 138}, {799, 0}},
    };
    for (const Case& c : cases) {
        fill(c.items);
        view->updateCardGrid(c.width, &model, delegate);
        EXPECT_EQ(view->columnCount(), c.columns) << c.label;
        EXPECT_EQ(view->cellSize(), c.cell) << c.label;
        EXPECT_EQ(delegate->cardSize(), c.card) << c.label;
        EXPECT_EQ(view->size(), c.viewSize) << c.label;
    }
    fill(4);
    view->updateCardGrid(800, &model, delegate);
    // Item 3 wraps to the second row, whose top is 4 + 142 + 16 = 162.
    EXPECT_EQ(view->visualRect(model.index(3, 0)).topLeft(), QPoint(4, 162)) << "item 3: second row, first column";
    EXPECT_EQ(view->visualRect(model.index(2, 0)).topLeft(), QPoint(4 + 2 * (253 + 16), 4));
    // Without a model the call leaves the grid as the last call set it.
    view->updateCardGrid(800, nullptr, delegate);
    EXPECT_EQ(view->size(), QSize(799, 308)) << "no model: nothing happens";
}

TEST_F(CanvasBackgroundGrid, TheTitleEditorTrimsAndRefusesBlankNames)
{
    auto* editable = new QStandardItem(QStringLiteral("Harbour"));
    editable->setData(QStringLiteral("Harbour"), CanvasBackgroundDisplayNameRole);
    auto* fixed = new QStandardItem(QStringLiteral("Sky"));
    // The flags leave out ItemIsEditable, so this title cannot be edited.
    fixed->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
    model.appendRow(editable);
    model.appendRow(fixed);
    QStyleOptionViewItem option;
    EXPECT_EQ(delegate->createEditor(&parent, option, model.index(1, 0)), nullptr) << "not editable: no editor";
    QWidget* editor = delegate->createEditor(&parent, option, model.index(0, 0));
    auto* line = qobject_cast<UxLineEdit*>(editor);
    ASSERT_NE(line, nullptr);
    delegate->setEditorData(line, model.index(0, 0));
    EXPECT_EQ(line->text(), QStringLiteral("Harbour"));
    // The editor opens with the whole title selected, so typing replaces it.
    EXPECT_EQ(line->selectedText(), QStringLiteral("Harbour"));
    line->setText(QStringLiteral("   "));
    // A title that trims to nothing is refused and the old title kept.
    delegate->setModelData(line, &model, model.index(0, 0));
    EXPECT_EQ(model.index(0, 0).data(Qt::EditRole).toString(), QStringLiteral("Harbour")) << "blank keeps the title";
    line->setText(QStringLiteral("  Night Harbour "));
    delegate->setModelData(line, &model, model.index(0, 0));
    EXPECT_EQ(model.index(0, 0).data(Qt::EditRole).toString(), QStringLiteral("Night Harbour"));
}

TEST_F(SettingPersonalizationPageFlow, AddIsRefusedAtTheLimitWithoutADialog)
{
    SettingPersonalizationState full = draft();
    // Ten user skyboxes reach the limit.
    for (int i = 0; i < 10; ++i)
        full.userSkyboxItems.append({QStringLiteral("f%1.png").arg(i), QStringLiteral("N%1").arg(i), {}, {}});
    page->applyState(full);
    int dialogs = 0;
    // Any dialog that opens is counted and rejected; none should open at the limit.
    QPointer<ModalAnswer> watch(whenModal([&dialogs](QDialog* modal) {
        ++dialogs;
        modal->reject();
    }));
    page->addButton()->click();
    spin(100);
    delete watch.data();
    EXPECT_EQ(dialogs, 0);
    EXPECT_TRUE(shownNoticeTexts().join('\n').contains(QStringLiteral("Custom Skybox Limit Reached")));
    EXPECT_TRUE(shownNoticeTexts().join('\n').contains(
        QStringLiteral("You can save up to 10 custom skyboxes. Delete an existing skybox before adding another.")));
}

TEST_F(SettingPersonalizationPageFlow, AddChecksTheChosenFileBeforeAskingForAnImport)
{
    const QString big = dir.filePath(QStringLiteral("huge.jpg"));
    {
        QFile f(big);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte over the panorama size limit is enough to be refused.
        ASSERT_TRUE(f.resize(PixKit::MaxPanoramaFileBytes + 1));
    }
    struct Case
    {
        const char* label;
        QString path;
        const char* notice;    // null: accepted
        const char* imported;  // the display name asked for
    };
    // 1000 / 600 is about 1.67 and refused; 1022 / 512 is about 1.996 and passes; a base name of
    // only spaces falls back to "Custom Skybox".
    const Case cases[] = {
        {"over 24 MiB", big, "The selected file is too large.", nullptr},
        {"not 2:1", png(QStringLiteral("wide.png"), 1000, 600, Qt::gray),
         "Please select a standard 2:1 panoramic image.", nullptr},
        {"ratio 1.996 passes", png(QStringLiteral("Almost.png"), 1022, 512, Qt::darkCyan), nullptr, "Almost"},
        {"a blank base name", png(QStringLiteral("   .png"), 1024, 512, Qt::darkYellow), nullptr, "Custom Skybox"},
    };
    QString startFolder;
    for (const Case& c : cases) {
        // Notices from the previous case are closed so they cannot satisfy this case's checks.
        closeNotices();
        QSignalSpy requested(page.get(), &SettingPersonalizationPage::importUserSkyboxRequested);
        // The file dialog answer is armed before the click that opens the dialog.
        chooseFile(c.path, &startFolder);
        page->addButton()->click();
        if (c.notice) {
            EXPECT_EQ(requested.count(), 0) << c.label;
            EXPECT_TRUE(shownNoticeTexts().join('\n').contains(QLatin1String(c.notice))) << c.label;
            EXPECT_TRUE(shownNoticeTexts().join('\n').contains(QStringLiteral("Panorama Import Failed"))) << c.label;
        } else {
            ASSERT_EQ(requested.count(), 1) << c.label;
            // The signal's second argument is the display name asked for.
            EXPECT_EQ(requested.first().at(1).toString(), QLatin1String(c.imported)) << c.label;
            EXPECT_EQ(draft().userSkyboxItems.last().displayName, QLatin1String(c.imported)) << c.label;
            // A fresh import opens its title editor; Return keeps the name.
            UxLineEdit* editor = nullptr;
            ASSERT_TRUE(waitUntil([&] {
                editor = page->customListView()->findChild<UxLineEdit*>();
                return editor && editor->isVisible() && editor->text() == QLatin1String(c.imported);
            })) << c.label;
            // Return commits the editor unchanged, and the editor must then close.
            QTest::keyClick(editor, Qt::Key_Return);
            ASSERT_TRUE(waitUntil([this] { return !page->customListView()->findChild<UxLineEdit*>(); })) << c.label;
        }
    }
    // startFolder is overwritten in each case, so it holds the folder the last dialog opened in,
    // which is where the earlier cases' files were.
    EXPECT_EQ(startFolder, QDir(dir.path()).absolutePath()) << "the dialog opens in the last import's folder";
}

TEST_F(SettingPersonalizationPageFlow, OneSelectionAcrossBothLists)
{
    import(png(QStringLiteral("Custom.png"), 1024, 512, Qt::darkBlue));
    // A fresh import becomes the only selection, and the empty placeholder hides.
    EXPECT_EQ(selectedRows(page->customListView()), QList<int>{0});
    EXPECT_TRUE(selectedRows(page->builtInListView()).isEmpty());
    EXPECT_FALSE(page->emptyPlaceholder()->isVisible());

    notified = 0;
    // Row 1 of the built-in list is Sky; choosing it clears the custom selection and the selected
    // custom file name, with one notification.
    clickCard(page->builtInListView(), 1);  // Sky
    EXPECT_EQ(draft().canvasBackground.mode, DefaultSkyBox);
    EXPECT_TRUE(draft().canvasBackground.selectedUserSkyboxFileName.isEmpty());
    EXPECT_EQ(selectedRows(page->builtInListView()), QList<int>{1});
    EXPECT_TRUE(selectedRows(page->customListView()).isEmpty());
    EXPECT_EQ(notified, 1);

    clickCard(page->customListView(), 0);
    EXPECT_EQ(draft().canvasBackground.mode, CustomPanorama) << "the controller selected it";
    EXPECT_EQ(selectedRows(page->customListView()), QList<int>{0});
    EXPECT_TRUE(selectedRows(page->builtInListView()).isEmpty());
}

TEST_F(SettingPersonalizationPageFlow, EditColorStoresUpperCaseAndSelectsTheSolidCard)
{
    // The answer is armed before the action that opens the color dialog; it checks that alpha is
    // off and that the dialog starts from the stored color.
    answerModal<UxColorDialog>([](UxColorDialog* dialog) {
        EXPECT_FALSE(dialog->isAlphaEnabled());
        EXPECT_EQ(dialog->currentColor(), QColor(QStringLiteral("#050505")));
        dialog->setCurrentColor(QColor(QStringLiteral("#12ab34")));
        dialog->accept();
    });
    // The delegate's signal is emitted directly, as a click on the card's Edit Color action would.
    emit page->builtInDelegate()->actionTriggered(page->builtInModel()->index(0, 0), QStringLiteral("edit-color"));
    // The draft stores the color name in upper case, while the model's value role keeps the
    // lower-case form QColor::name gives.
    EXPECT_EQ(draft().canvasBackground.solidColorName, QStringLiteral("#12AB34"));
    EXPECT_EQ(draft().canvasBackground.mode, SolidColor);
    EXPECT_EQ(selectedRows(page->builtInListView()), QList<int>{0});
    EXPECT_EQ(page->builtInModel()->index(0, 0).data(CanvasBackgroundValueRole).toString(), QStringLiteral("#12ab34"));

    // Rejecting the dialog leaves the draft as it was.
    whenModal([](QDialog* modal) { modal->reject(); });
    emit page->builtInDelegate()->actionTriggered(page->builtInModel()->index(0, 0), QStringLiteral("edit-color"));
    EXPECT_EQ(draft().canvasBackground.solidColorName, QStringLiteral("#12AB34")) << "a rejected dialog changes nothing";
}

TEST_F(SettingPersonalizationPageFlow, ScreenshotsShowEachSkyboxItsSelectionAndTheSolidSwatch)
{
    // Three clearly different colors let each card's picture be matched to its own source image.
    const QColor sources[] = {QColor(90, 90, 90), QColor(40, 150, 70), QColor(50, 90, 200)};
    for (int i = 0; i < 3; ++i)
        import(png(QStringLiteral("Sky %1.png").arg(i + 1), 1024, 512, sources[i]));
    SettingPersonalizationState d = draft();
    d.canvasBackground.solidColorName = QStringLiteral("#C08020");
    page->applyState(d);
    QApplication::processEvents();
    for (UxTheme::UxThemeMode mode : {UxTheme::Light, UxTheme::Dark}) {
        const char* name = mode == UxTheme::Light ? "light" : "dark";
        UxTheme::getInstance()->setThemeMode(mode);
        QPalette palette = host->palette();
        palette.setColor(QPalette::Window, UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::LayerBackGroundColor));
        host->setPalette(palette);
        host->setAutoFillBackground(true);
        spin(50);
        // Converting to RGB32 makes each pixel read opaque, so mean colors compare channel by
        // channel.
        const QImage shot = page->grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_TRUE(shot.save(artifactPath(QStringLiteral("settings-personalization-%1.png").arg(QLatin1String(name)))));

        CanvasBackgroundListView* custom = page->customListView();
        ASSERT_EQ(page->customModel()->rowCount(), 3);
        for (int row = 0; row < 3; ++row) {
            const QRect cell = custom->visualRect(page->customModel()->index(row, 0));
            // The media area starts 12 px in and 40 px down inside the cell, 24 px narrower and a
            // third of the cell's height.
            const QRect media(custom->viewport()->mapTo(page.get(), cell.topLeft()) + QPoint(12, 40),
                              QSize(cell.width() - 24, cell.height() / 3));
            EXPECT_TRUE(close(meanColor(shot, media), sources[row], 12))
                << name << " card " << row << ": " << meanColor(shot, media).name().toStdString();
        }
        // The last import is selected: its card carries the accent outline.
        const QColor accent = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::AccentRestColor);
        const QRect selected = custom->visualRect(page->customModel()->index(2, 0));
        // Three pixels below the top edge at the card's middle is where the selection outline is
        // sampled.
        const QPoint edge = custom->viewport()->mapTo(page.get(), QPoint(selected.center().x(), selected.top() + 3));
        EXPECT_TRUE(close(shot.pixelColor(edge), accent, 40)) << name << ": " << shot.pixelColor(edge).name().toStdString();
        const QRect unselected = custom->visualRect(page->customModel()->index(0, 0));
        const QPoint plain = custom->viewport()->mapTo(page.get(), QPoint(unselected.center().x(), unselected.top() + 3));
        EXPECT_FALSE(close(shot.pixelColor(plain), accent, 40)) << name;

        CanvasBackgroundListView* builtIn = page->builtInListView();
        const QRect solid = builtIn->visualRect(page->builtInModel()->index(0, 0));
        const QRect swatch(builtIn->viewport()->mapTo(page.get(), solid.topLeft()) + QPoint(12, 30),
                           QSize(solid.width() - 24, solid.height() / 3));
        // The solid swatch must show the drafted color within 8 per channel in both themes.
        EXPECT_TRUE(close(meanColor(shot, swatch), QColor(QStringLiteral("#C08020")), 8)) << name;
    }
    UxTheme::getInstance()->setThemeMode(UxTheme::Light);
}

TEST_F(SettingPersonalizationPageFlow, AddStartsInAnExistingFolderWithAnEmptyName)
{
    // The test main gives a fresh home without a Pictures folder.
    const QString home = QDir(QDir::homePath()).absolutePath();
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    ASSERT_FALSE(pictures.isEmpty());
    ASSERT_FALSE(QFileInfo::exists(pictures)) << pictures.toStdString();
    // The folder is created only in the last case; it is removed after the test so later tests
    // again start without one.
    auto cleanup = qScopeGuard([&] { QDir().rmdir(pictures); });
    struct Case
    {
        const char* label;
        QString lastImportFolder;
        bool picturesExists;
        QString expected;
    };
    // With no usable last import folder the dialog falls back to Pictures if it exists, otherwise
    // the home folder.
    const Case cases[] = {
        {"no folder known, no Pictures", QString(), false, home},
        {"the last import folder was removed", dir.filePath(QStringLiteral("gone")), false, home},
        {"Pictures exists", QString(), true, QDir(pictures).absolutePath()},
    };
    for (const Case& c : cases) {
        SettingPersonalizationState state = draft();
        state.lastPanoramaImportDirectory = c.lastImportFolder;
        page->applyState(state);
        // Pictures is created just before the case that needs it and stays for no later case, as
        // it is the last one.
        if (c.picturesExists)
            ASSERT_TRUE(QDir().mkpath(pictures));
        QString startFolder;
        // The placeholder stays if no dialog opens, so the empty-name check then fails.
        QString name = QStringLiteral("<no dialog>");
        // Records the folder and file name the dialog opened with, then rejects it so no file is
        // imported.
        whenModal([&](QWidget* modal) {
            if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
                startFolder = dialog->directory().absolutePath();
                auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                name = field ? field->text() : QStringLiteral("<no name field>");
            }
            static_cast<QDialog*>(modal)->reject();
        });
        page->addButton()->click();
        EXPECT_EQ(startFolder, c.expected) << c.label;
        EXPECT_EQ(name, QString()) << c.label;
    }
}
