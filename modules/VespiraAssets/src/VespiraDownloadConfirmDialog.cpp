/*
 * Asks the user to confirm a cloud download, either into a folder they may change or, in replace
 * mode, as a replacement of an incomplete local copy whose folder is fixed. The constructor builds
 * a scrolling column with the message, help text, folder row and inline hint, adds Cancel (id 0)
 * and the primary button (id 1), and runs the folder check once before the dialog shows.
 * runFolderCheck tests folderUnderTest() against the file size plus headroom, sets the hint,
 * enables the primary button only for status 0, and then resizes the dialog. A folder change
 * updates m_chosenFolder and checks again; the primary click checks again and closes with 1 only
 * on status 0.
 */
#include "VespiraDownloadConfirmDialog.h"

#include "VespiraViewMessages.h"

#include <TarsilonInlineErrorHint.h>
#include <UxWidgets/UxFormLayoutBuilder.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxLineEdit.h>
#include <UxWidgets/UxPushButton.h>
#include <UxWidgets/UxScrollArea.h>
#include <UxWidgets/UxToolTipManager.h>
#include <UxWidgets/UxWrapLabel.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QVBoxLayout>

namespace {

// Padding on all four sides of the content column; updateGeometryForContent subtracts it twice
// from m_width to get the text width.
constexpr int Margin = 24;
// Vertical space between the column's items and horizontal space inside the folder row.
constexpr int Gap = 16;

// Uses the parent's screen, else this widget's, else the primary screen; if there is no screen at
// all, it returns a fixed 1280x800 rectangle.
QRect availableGeometryFor(const QWidget* parent, const QWidget* self)
{
    const QWidget* anchor = parent ? parent : self;
    QScreen* screen = anchor && anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1280, 800);
}

} // namespace

VespiraDownloadConfirmDialog::VespiraDownloadConfirmDialog(Setup setup, QWidget* parent)
    : UxDialogPanel(parent)
    , m_setup(std::move(setup))
{
    // An empty check is replaced with the default one, so runFolderCheck can call m_setup.check
    // without testing it; calling an empty std::function would throw.
    if (!m_setup.check)
        m_setup.check = ResourceCenterVespira::defaultDownloadFolderCheck();
    const bool replace = m_setup.replaceMode;
    setWindowTitle(replace ? QCoreApplication::translate("ResourceCenterVespiraView", "Replace Incomplete Local Data") : QCoreApplication::translate("ResourceCenterVespiraView", "Download Vespira Result"));
    setModality(1);
    setAutoClose(false);
    // The width is at most 520 and always leaves 48 spare on a narrow screen. For example, a
    // 500-wide screen gives 452. m_width also sets the text width used for wrapping.
    m_width = qMin(520, availableGeometryFor(parent, this).width() - 48);
    setFixedWidth(m_width);
    // Clears the panel's own margins so Margin is the only padding around the content.
    if (contentArea() && contentArea()->layout())
        contentArea()->layout()->setContentsMargins(0, 0, 0, 0);

    m_content = new QWidget;
    m_contentLayout = new QVBoxLayout(m_content);
    m_contentLayout->setContentsMargins(Margin, Margin, Margin, Margin);
    m_contentLayout->setSpacing(0);
    auto* scroll = new UxScrollArea;
    scroll->setSubtle(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A minimum height of 1 lets the fixed height from updateGeometryForContent go below the
    // content height; the scroll area then scrolls.
    scroll->setMinimumHeight(1);
    scroll->setWidgetResizable(true);
    scroll->setAutoFillBackground(false);
    scroll->setWidget(m_content);
    setCentralWidget(scroll);

    // The result's name may be one long run: it wraps inside itself.
    m_message = new UxWrapLabel(m_content);
    m_message->setObjectName(QStringLiteral("VespiraDownloadConfirmMessage"));
    // Plain text keeps an entry name that contains markup from being shown as rich text.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setTextStyle(2);
    m_message->setText((replace ? QCoreApplication::translate("ResourceCenterVespiraView", "The existing local data for \"%1\" is incomplete. Download it again and "
                                       "replace the old data only after the new copy is ready?")
                                : QCoreApplication::translate("ResourceCenterVespiraView", "Download \"%1\" to this folder?"))
                           .arg(m_setup.entryName));
    m_contentLayout->addWidget(m_message);
    m_contentLayout->addSpacing(Gap);
    m_help = UxFormLayoutBuilder::createHelpTextBlock(
        replace ? QCoreApplication::translate("ResourceCenterVespiraView", "If the new download fails, the existing local data will be kept.")
                : QCoreApplication::translate("ResourceCenterVespiraView", "You can open the result after the download finishes."),
        m_content);
    m_contentLayout->addWidget(m_help);
    m_contentLayout->addSpacing(Gap);
    auto* folderLabel = new UxLabel(QCoreApplication::translate("ResourceCenterVespiraView", "Download Folder"), m_content);
    folderLabel->setTextStyle(3);
    m_contentLayout->addWidget(folderLabel);
    m_contentLayout->addSpacing(Gap);
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(Gap);
    m_folderEdit = new UxLineEdit(m_content);
    m_folderEdit->setObjectName(QStringLiteral("VespiraDownloadFolderEdit"));
    m_folderEdit->setReadOnly(true);
    m_folderEdit->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    row->addWidget(m_folderEdit, 1);
    m_changeButton = new UxPushButton(QCoreApplication::translate("ResourceCenterVespiraView", "Change Folder..."), m_content);
    m_changeButton->setObjectName(QStringLiteral("VespiraDownloadChangeFolder"));
    // In replace mode the folder cannot be changed: folderUnderTest ignores m_chosenFolder there.
    m_changeButton->setVisible(!replace);
    row->addWidget(m_changeButton);
    m_contentLayout->addLayout(row);
    m_contentLayout->addSpacing(Gap);
    m_hint = new TarsilonInlineErrorHint(m_content);
    m_contentLayout->addWidget(m_hint);

    // A blank or whitespace-only setting counts as no choice. Any other value is kept untrimmed
    // and is cleaned only when shown or tested.
    m_chosenFolder = m_setup.configuredRoot.trimmed().isEmpty() ? QString() : m_setup.configuredRoot;
    QString shown;
    // In replace mode the field shows the existing copy's path, while the check tests
    // managedRootPath, so the shown path and the tested path can differ.
    if (replace)
        shown = m_setup.existingCopyPath;
    else
        shown = m_chosenFolder.isEmpty() ? m_setup.defaultRoot : QDir::cleanPath(m_chosenFolder);
    m_folderEdit->setText(shown);
    // Puts the cursor at 0 so a long path shows its start rather than its end.
    m_folderEdit->setCursorPosition(0);
    m_folderEdit->setToolTip(shown);

    // The ids 0 and 1 are what the buttonClicked handler and getCustomButton(1) rely on.
    addCustomButton(QCoreApplication::translate("ResourceCenterVespiraView", "Cancel"), 0, 1000);
    addCustomButton(replace ? QCoreApplication::translate("ResourceCenterVespiraView", "Download and Replace") : QCoreApplication::translate("ResourceCenterVespiraView", "Download"), 1, 1100);
    setDefaultButton(1);

    connect(m_changeButton, &QAbstractButton::clicked, this, &VespiraDownloadConfirmDialog::changeFolder);
    // Any id other than 1 closes with 0. The primary button checks the folder again and closes
    // with 1 only for status 0; otherwise the dialog stays open and the hint shows why.
    connect(this, &UxDialogPanel::buttonClicked, this, [this](int id) {
        if (id == 1) {
            if (runFolderCheck() == 0)
                done(1);
        } else {
            done(0);
        }
    });
    // The first check sets the hint, the primary button's state and the first height before the
    // dialog is shown.
    runFolderCheck();
}

QString VespiraDownloadConfirmDialog::folderUnderTest() const
{
    if (m_setup.replaceMode)
        return m_setup.managedRootPath;
    // The default root is returned without QDir::cleanPath; only a chosen folder is cleaned.
    return m_chosenFolder.isEmpty() ? m_setup.defaultRoot : QDir::cleanPath(m_chosenFolder);
}

int VespiraDownloadConfirmDialog::runFolderCheck()
{
    // requiredDownloadBytes turns a size of 0 or below into -1, so the check is then given no
    // space demand.
    const auto health = m_setup.check(folderUnderTest(), ResourceCenterVespira::requiredDownloadBytes(m_setup.fileSize));
    m_hint->setMessage(ResourceCenterVespira::downloadFolderHintText(health.status));
    if (UxPushButton* primary = getCustomButton(1))
        primary->setEnabled(health.status == 0);
    // A new hint text can change the content's height, so the dialog is resized after every check.
    updateGeometryForContent();
    return health.status;
}

void VespiraDownloadConfirmDialog::applyChosenFolder(const QString& chosen)
{
    // An empty choice, such as a cancelled folder chooser, changes nothing. A normaliser that
    // answers empty also refuses the folder.
    if (chosen.trimmed().isEmpty())
        return;
    const QString normalized = m_setup.normalizeFolder ? m_setup.normalizeFolder(chosen) : QDir::cleanPath(chosen);
    if (normalized.isEmpty())
        return;
    m_chosenFolder = normalized;
    m_folderEdit->setText(normalized);
    m_folderEdit->setCursorPosition(0);
    m_folderEdit->setToolTip(normalized);
    runFolderCheck();
}

void VespiraDownloadConfirmDialog::changeFolder()
{
    // The chooser opens at the path currently shown in the field.
    const QString chosen = QFileDialog::getExistingDirectory(this, QCoreApplication::translate("ResourceCenterVespiraView", "Select Vespira Download Folder"),
                                                             m_folderEdit->text(),
                                                             QFileDialog::ShowDirsOnly);
    applyChosenFolder(chosen);
}

void VespiraDownloadConfirmDialog::updateGeometryForContent()
{
    // For example, the full width 520 gives 520 - 48 = 472 for the text.
    const int contentWidth = m_width - 2 * Margin;
    UxToolTipManager::setWidgetPreferredTextWidth(m_folderEdit, contentWidth);
    m_hint->setMaximumWidth(contentWidth);
    for (UxLabel* label : {m_message, m_help}) {
        label->setMaximumWidth(contentWidth);
        // A wrapping label's minimum height is set from its height at the text width, so the
        // layout reserves room for every wrapped line.
        label->setMinimumHeight(label->heightForWidth(contentWidth));
    }
    // Invalidating the layout drops the cached sizes, so hints computed before a new hint text are
    // not reused.
    m_contentLayout->invalidate();
    const int layoutHeight = m_contentLayout->hasHeightForWidth() ? m_contentLayout->heightForWidth(m_width)
                                                                   : m_contentLayout->sizeHint().height();
    // Takes the larger of the height-for-width and the size hint, so neither measure can clip the
    // content.
    const int contentHeight = qMax(layoutHeight, m_contentLayout->sizeHint().height());
    m_content->setMinimumHeight(contentHeight);
    const int screenHeight = availableGeometryFor(parentWidget(), this).height();
    // The dialog's height is the content plus the primary button's height plus a fixed 81, then
    // clamped to between 260 and the screen height minus 48. For example, content 300 with a
    // 32-high button gives 413; on a 400-high screen it becomes min(413, 352) = 352, and the rest
    // scrolls.
    const int height = contentHeight + getUxButtonMetrics(1).height + 81;
    setFixedHeight(qMax(260, qMin(height, screenHeight - 48)));
}

#include "moc_VespiraDownloadConfirmDialog.cpp"
