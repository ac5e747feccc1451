// A test module loaded into the real host that walks the cloud road with the real widgets: the resource
// centre's navigation, the sign-in dialog, the cloud page's cards, the download confirmation, the status
// button, the Download Center's rows and the home page's recent cards. It writes what it sees to the file
// named by TARSILON_TEST_CLOUD_ROAD_REPORT, one tab-separated record a line, and runs the script named by
// TARSILON_TEST_CLOUD_ROAD_SCRIPT:
//   "first"    click the cloud node, sign in through the dialog (user TARSILON_TEST_CLOUD_ROAD_USER, password
//              TARSILON_TEST_CLOUD_ROAD_PASSWORD, Remember Password and automatic sign-in checked), enter the
//              site and data set TARSILON_TEST_CLOUD_ROAD_PATH ("Site/Data set"), download the result and
//              confirm, picture the cards while the transfer runs, watch the progress, then open the
//              completed row with its "Open" action;
//   "again"    wait for the automatic sign-in, list the completed rows, then download and open the result of
//              TARSILON_TEST_CLOUD_ROAD_PATH as above (already signed in);
//   "delete"   list the completed rows, delete the row holding the file TARSILON_TEST_CLOUD_ROAD_DELETE with its
//              "Delete..." action and the dialog's confirmation, then show the home page's recent cards.
// Records: "step NAME" (each step reached), "stuck NAME DETAIL" (a step that timed out; the script stops,
// leaving a screenshot "<report>.stuck.png"), "remember CHECKED AUTOMATIC", "result-card NAME",
// "status-button TEXT", "downloading-row PERCENT TRANSFER", "completed-row KEY TITLE PATH",
// "cards-shot PNG", "notification TEXT...", "account STATE NAME", "succeeded PATH", "frame PNG", "row-gone PATH", "recent NAME AVAILABILITY PATH",
// "idle" (the script ended).
// The test releases the stalled transfer once it has read "downloading-row".
#include "CanvasGrab.h"
#include <AccountSessionPort.h>
#include <DownloadCenterItems.h>
#include <ResourceCenterCardViewModel.h>
#include <TarsilonCanvasOpenRecords.h>
#include <TarsilonDataLoadRecords.h>
#include <VespiraAccountViewModels.h>
#include <ZornaEvent/ZornaEventManager.h>
#include <ZornaModule/IZornaModule.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWidget>
#include <QWindow>

#include <functional>

namespace {

using namespace ResourceCenterDownloadCenter;

constexpr int kHomeCardRole = Qt::UserRole + 4600;

// The first visible widget inheriting `className` whose object name is `name` (any when empty).
QWidget* visibleWidget(const char* className, const QString& name = QString())
{
    for (QWidget* widget : QApplication::allWidgets())
        if (widget->isVisible() && widget->inherits(className) && (name.isEmpty() || widget->objectName() == name))
            return widget;
    return nullptr;
}

QWidget* anyWidget(const char* className)
{
    for (QWidget* widget : QApplication::allWidgets())
        if (widget->inherits(className))
            return widget;
    return nullptr;
}

// A visible button inside `within` whose text is `text`.
QAbstractButton* buttonWithText(QWidget* within, const QString& text)
{
    if (!within)
        return nullptr;
    for (QAbstractButton* button : within->findChildren<QAbstractButton*>())
        if (button->isVisible() && button->text() == text)
            return button;
    return nullptr;
}

QModelIndex rowWithText(const QAbstractItemModel* model, const QString& text, const QModelIndex& parent = {})
{
    if (!model)
        return {};
    for (int r = 0; r < model->rowCount(parent); ++r) {
        const QModelIndex index = model->index(r, 0, parent);
        if (index.data(Qt::DisplayRole).toString() == text)
            return index;
        const QModelIndex inner = rowWithText(model, text, index);
        if (inner.isValid())
            return inner;
    }
    return {};
}

// Runs `action` from the event loop, so that a dialog it opens does not hold the step that started it.
void later(std::function<void()> action)
{
    QTimer::singleShot(0, qApp, std::move(action));
}

// Selects `index` in `view` as a keyboard user would and presses Return.
void activateWithReturn(QAbstractItemView* view, const QModelIndex& index)
{
    // Without a window manager the window becomes active only when told so.
    QApplication::setActiveWindow(view->window());
    view->setFocus(Qt::OtherFocusReason);
    view->setCurrentIndex(index);
    view->scrollTo(index);
    QTest::keyClick(view, Qt::Key_Return);
}

} // namespace

class CloudRoadProbe : public QObject, public IZornaModule
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID ZornaModule_iid)
    Q_INTERFACES(IZornaModule)
public:
    ZornaModuleMetadata getMetadata() const override { return {QStringLiteral("CloudRoadProbe"), 1}; }
    bool preInitialize(const QMap<QString, QVariant>&) override { return true; }
    bool initialize() override
    {
        m_report.setFileName(qEnvironmentVariable("TARSILON_TEST_CLOUD_ROAD_REPORT"));
        if (m_report.fileName().isEmpty() || !m_report.open(QIODevice::WriteOnly | QIODevice::Append))
            return true;
        const QString script = qEnvironmentVariable("TARSILON_TEST_CLOUD_ROAD_SCRIPT");
        m_user = qEnvironmentVariable("TARSILON_TEST_CLOUD_ROAD_USER");
        m_password = qEnvironmentVariable("TARSILON_TEST_CLOUD_ROAD_PASSWORD");
        m_path = qEnvironmentVariable("TARSILON_TEST_CLOUD_ROAD_PATH").split('/', Qt::SkipEmptyParts);
        m_deletePath = qEnvironmentVariable("TARSILON_TEST_CLOUD_ROAD_DELETE");
        // Viewers this one starts neither report nor act, and the password leaves the environment.
        for (const char* name : {"TARSILON_TEST_CLOUD_ROAD_REPORT", "TARSILON_TEST_CLOUD_ROAD_SCRIPT",
                                 "TARSILON_TEST_CLOUD_ROAD_PASSWORD", "TARSILON_TEST_CLOUD_ROAD_USER",
                                 "TARSILON_TEST_CLOUD_ROAD_PATH", "TARSILON_TEST_CLOUD_ROAD_DELETE"})
            qunsetenv(name);

        using T = ZornaEventType;
        ZornaEventManager::registerEvent(
            T::DataLoadSucceeded,
            [this](const QVariant& payload) {
                const DataLoadResult result = payload.toList().value(0).value<DataLoadResult>();
                m_loadedNode = result.sceneNodeId;
                write(QStringLiteral("succeeded\t") + result.path);
            },
            this, EventThreadType::GuiThread);
        ZornaEventManager::registerEvent(T::DataLoadFailed, [this](const QVariant&) { write("load-failed"); }, this,
                                         EventThreadType::GuiThread);
        ZornaEventManager::registerEvent(
            T::StableFrameCaptureCompleted,
            [this](const QVariant& payload) {
                const auto result = payload.toList().value(0).value<ViewerCanvasStableFrameCaptureResult>();
                if (m_captureId.isEmpty() || result.requestId != m_captureId)
                    return;
                m_captureId.clear();
                QImage frame = result.frame;
                if (frame.isNull()) {
                    write("stable-frame-failed");
                    frame = tarsilon::test::grabCanvas();
                }
                const QString file = m_report.fileName() + QStringLiteral(".frame%1.png").arg(++m_frames);
                if (!frame.isNull() && frame.save(file))
                    write(QStringLiteral("frame\t") + file);
                m_frameDone = true;
            },
            this, EventThreadType::GuiThread);

        if (script == QLatin1String("first"))
            scriptFirst();
        else if (script == QLatin1String("again"))
            scriptAgain();
        else if (script == QLatin1String("delete"))
            scriptDelete();
        m_tick.setInterval(100);
        connect(&m_tick, &QTimer::timeout, this, &CloudRoadProbe::tick);
        m_tick.start();
        m_stepTime.start();
        return true;
    }
    bool postInitialize() override { return true; }
    bool preStop() override { return true; }
    bool stop() override
    {
        m_tick.stop();
        return true;
    }

private:
    struct Step
    {
        QString name;
        std::function<bool()> poll; // true once the step is done; may act on each call
        int timeoutMs;
    };

    void write(const QString& line)
    {
        m_report.write(line.toUtf8() + '\n');
        m_report.flush();
    }

    void add(const QString& name, std::function<bool()> poll, int timeoutMs = 60000)
    {
        m_steps.append(Step{name, std::move(poll), timeoutMs});
    }

    // Polls the current step; a step that outlasts its bound ends the script with "stuck".
    void tick()
    {
        recordNotifications();
        if (m_busy || m_steps.isEmpty())
            return;
        m_busy = true; // a step may run a modal loop that ticks again
        Step& step = m_steps.first();
        if (!m_announced) {
            write(QStringLiteral("step\t") + step.name);
            m_announced = true;
        }
        if (step.poll()) {
            m_steps.removeFirst();
            m_announced = false;
            m_stepTime.restart();
            if (m_steps.isEmpty())
                write("idle");
        } else if (m_stepTime.elapsed() > step.timeoutMs) {
            write(QStringLiteral("stuck\t%1\t%2").arg(step.name, describeScreen()));
            m_steps.clear();
            write("idle");
        }
        m_busy = false;
    }

    // Each notification shown, once: its visible texts.
    void recordNotifications()
    {
        for (QWidget* widget : QApplication::allWidgets()) {
            if (!widget->isVisible() || widget->objectName() != QLatin1String("UxNotificationBar"))
                continue;
            QStringList texts;
            for (QLabel* label : widget->findChildren<QLabel*>())
                if (label->isVisible() && !label->text().isEmpty())
                    texts << label->text();
            const QString record = QStringLiteral("notification\t") + texts.join('\t');
            if (!texts.isEmpty() && !m_notifications.contains(record)) {
                m_notifications << record;
                write(record);
            }
        }
    }

    // The visible windows and cloud cards, and a screenshot beside the report.
    QString describeScreen()
    {
        QStringList shown;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->isVisible())
                shown << QString::fromLatin1(widget->metaObject()->className()) + ':' + widget->windowTitle();
        if (QAbstractItemView* cards = cloudCards()) {
            QStringList names;
            for (int r = 0; cards->model() && r < cards->model()->rowCount(); ++r)
                names << cards->model()->index(r, 0).data(Qt::DisplayRole).toString();
            shown << QStringLiteral("cards[%1]").arg(names.join('|'));
        }
        if (QScreen* screen = QGuiApplication::primaryScreen())
            screen->grabWindow(0).save(m_report.fileName() + QStringLiteral(".stuck.png"));
        return shown.join(',');
    }

    // ---- Steps shared by the scripts --------------------------------------------------------------

    // Clicks the resource centre's navigation row `text` (a user's click on the tree).
    void clickNavigationNode(const QString& text)
    {
        add(QStringLiteral("navigate ") + text, [text] {
            QWidget* navigation = visibleWidget("UxNavigationWidget");
            if (!navigation)
                return false;
            for (QTreeView* tree : navigation->findChildren<QTreeView*>()) {
                const QModelIndex index = rowWithText(tree->model(), text);
                if (!tree->isVisible() || !index.isValid())
                    continue;
                tree->scrollTo(index);
                const QRect rect = tree->visualRect(index);
                if (rect.isEmpty())
                    continue;
                const QPoint point = rect.center();
                QPointer<QWidget> viewport = tree->viewport();
                later([viewport, point] {
                    if (viewport)
                        QTest::mouseClick(viewport, Qt::LeftButton, {}, point);
                });
                return true;
            }
            return false;
        });
    }

    void signInThroughDialog()
    {
        add("sign-in dialog", [this] {
            QWidget* dialog = visibleWidget("ResourceCenterVespiraSignInDialog");
            auto* user = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("VespiraSignInUserName")) : nullptr;
            auto* password = dialog ? dialog->findChild<QLineEdit*>(QStringLiteral("VespiraSignInPassword")) : nullptr;
            auto* remember = dialog ? dialog->findChild<QAbstractButton*>(QStringLiteral("VespiraSignInRemember")) : nullptr;
            auto* automatic = dialog ? dialog->findChild<QAbstractButton*>(QStringLiteral("VespiraSignInAutomatic")) : nullptr;
            auto* signIn = dialog ? dialog->findChild<QAbstractButton*>(QStringLiteral("VespiraSignInButton")) : nullptr;
            if (!user || !password || !remember || !automatic || !signIn)
                return false;
            user->setFocus();
            QTest::keyClicks(user, m_user);
            password->setFocus();
            QTest::keyClicks(password, m_password);
            if (!remember->isChecked())
                remember->click();
            if (automatic->isEnabled() && !automatic->isChecked())
                automatic->click();
            write(QStringLiteral("remember\t%1\t%2").arg(remember->isChecked()).arg(automatic->isChecked()));
            later([signIn = QPointer<QAbstractButton>(signIn)] {
                if (signIn)
                    signIn->click();
            });
            return true;
        });
        add("signed in", [] { return !visibleWidget("ResourceCenterVespiraSignInDialog"); });
    }

    static QAbstractItemView* cloudCards()
    {
        return qobject_cast<QAbstractItemView*>(
            visibleWidget("QAbstractItemView", QStringLiteral("ResourceCenterVespiraEntryListView")));
    }

    // Enters the folders of m_path, then downloads the data set's result and confirms the dialog.
    void browseAndDownload()
    {
        for (const QString& folder : m_path) {
            add(QStringLiteral("enter ") + folder, [folder] {
                QAbstractItemView* cards = cloudCards();
                const QModelIndex card = cards ? rowWithText(cards->model(), folder) : QModelIndex();
                if (!card.isValid())
                    return false;
                later([cards = QPointer<QAbstractItemView>(cards), card = QPersistentModelIndex(card)] {
                    if (cards && card.isValid())
                        activateWithReturn(cards, card);
                });
                return true;
            });
        }
        const QString last = m_path.value(m_path.size() - 1);
        add("download the result", [this, last] {
            QAbstractItemView* cards = cloudCards();
            if (!cards || !cards->model() || cards->model()->rowCount() == 0
                || rowWithText(cards->model(), last).isValid())
                return false;
            const QModelIndex result = cards->model()->index(0, 0);
            write(QStringLiteral("result-card\t") + result.data(Qt::DisplayRole).toString());
            later([cards = QPointer<QAbstractItemView>(cards), result = QPersistentModelIndex(result)] {
                if (cards && result.isValid())
                    activateWithReturn(cards, result);
            });
            return true;
        });
        add("confirm the download", [] {
            QAbstractButton* download = buttonWithText(visibleWidget("VespiraDownloadConfirmDialog"),
                                                       QCoreApplication::translate("ResourceCenterVespiraView", "Download"));
            if (!download)
                return false;
            later([download = QPointer<QAbstractButton>(download)] {
                if (download)
                    download->click();
            });
            return true;
        });
    }

    // The cloud page's cards once the download runs, as a picture beside the report.
    void shootCardsWhileDownloading()
    {
        add("cards while downloading", [this] {
            auto* status = qobject_cast<QAbstractButton*>(anyWidget("VespiraDownloadStatusButton"));
            QWidget* page = visibleWidget("ResourceCenterVespiraView");
            if (!status || status->isHidden() || !page)
                return false;
            if (!m_shotTime.isValid())
                m_shotTime.start();
            if (m_shotTime.elapsed() < 1000) // the card's progress follows the throttled snapshots
                return false;
            const QString file = m_report.fileName() + QStringLiteral(".cards.png");
            if (page->grab().save(file))
                write(QStringLiteral("cards-shot\t") + file);
            return true;
        });
    }

    // Records the status button's text and the Downloading row's progress while the transfer runs,
    // then waits for the row to move to Completed.
    void watchDownload()
    {
        add("show the downloading page", [] {
            ZornaEventManager::sendEvent(ZornaEventType::ShowCloudDownloads);
            return true;
        });
        add("progress shows", [this] {
            // The status button sits in the canvas status bar: shown (not hidden) while downloads run, though
            // the resource centre covers it now.
            auto* status = qobject_cast<QAbstractButton*>(anyWidget("VespiraDownloadStatusButton"));
            if (status && !status->isHidden() && !status->text().isEmpty() && !m_statusSeen) {
                m_statusSeen = true;
                write(QStringLiteral("status-button\t") + status->text());
            }
            if (!m_rowSeen) {
                for (QAbstractItemView* list : downloadLists()) {
                    const QAbstractItemModel* model = list->model();
                    for (int r = 0; model && r < model->rowCount(); ++r) {
                        const QModelIndex row = model->index(r, 0);
                        const int percent = row.data(PercentRole).toInt();
                        if (row.data(CompletedRole).toBool() || !list->isVisible() || percent <= 0)
                            continue;
                        m_rowSeen = true;
                        write(QStringLiteral("downloading-row\t%1\t%2")
                                  .arg(percent)
                                  .arg(row.data(TransferTextRole).toString()));
                    }
                }
            }
            return m_statusSeen && m_rowSeen;
        });
        add("row completed", [this] {
            const int completed = completedRows().size();
            if (completed <= m_completedBefore)
                return false;
            listCompletedRows();
            return true;
        });
    }

    static QList<QAbstractItemView*> downloadLists()
    {
        QList<QAbstractItemView*> lists;
        if (QWidget* center = anyWidget("ResourceCenterDownloadCenterView"))
            for (QAbstractItemView* view : center->findChildren<QAbstractItemView*>())
                if (view->inherits("UxListView"))
                    lists << view;
        return lists;
    }

    static QList<QModelIndex> completedRows()
    {
        QList<QModelIndex> rows;
        for (QAbstractItemView* list : downloadLists()) {
            const QAbstractItemModel* model = list->model();
            for (int r = 0; model && r < model->rowCount(); ++r)
                if (model->index(r, 0).data(CompletedRole).toBool())
                    rows << model->index(r, 0);
        }
        return rows;
    }

    void listCompletedRows()
    {
        for (const QModelIndex& row : completedRows())
            write(QStringLiteral("completed-row\t%1\t%2\t%3")
                      .arg(row.data(KeyRole).toString(), row.data(TitleRole).toString(), row.data(LocalPathRole).toString()));
    }

    // Whether the completed row's local copy holds `path` (the row's folder or file).
    static bool rowHolds(const QModelIndex& row, const QString& path)
    {
        const QString own = row.data(LocalPathRole).toString();
        return !own.isEmpty() && (path == own || path.startsWith(own + QLatin1Char('/')));
    }

    // Triggers `action` of the completed row that holds `only` (any row when empty) and whose key is not in
    // `skip`, as its inline button does.
    static bool triggerRowAction(const QString& action, const QString& only, const QStringList& skip)
    {
        QWidget* center = anyWidget("ResourceCenterDownloadCenterView");
        if (!center)
            return false;
        for (QAbstractItemView* list : downloadLists()) {
            const QAbstractItemModel* model = list->model();
            for (int r = 0; model && r < model->rowCount(); ++r) {
                const QModelIndex row = model->index(r, 0);
                const QString key = row.data(KeyRole).toString();
                if (!row.data(CompletedRole).toBool() || skip.contains(key) || (!only.isEmpty() && !rowHolds(row, only)))
                    continue;
                QAbstractItemDelegate* delegate = list->itemDelegate();
                // Queued: the action may run a dialog of its own.
                return delegate && QMetaObject::invokeMethod(delegate, "actionTriggered", Qt::QueuedConnection,
                                                             Q_ARG(QString, key), Q_ARG(QString, action));
            }
        }
        return false;
    }

    // Opens the newest completed row with its "Open" action and reads a frame back from the canvas.
    void openNewestAndCapture()
    {
        add("open the completed row", [this] {
            m_loadedNode = 0;
            return triggerRowAction(QStringLiteral("open"), QString(), m_keysBefore);
        });
        add("loaded", [this] { return m_loadedNode != 0; }, 120000);
        add("settle", [this] { return m_stepTime.elapsed() > 2500; });
        add("capture", [this] {
            m_frameDone = false;
            m_captureId = QStringLiteral("cloud-road-%1").arg(m_frames + 1);
            ViewerCanvasStableFrameCaptureRequest request{m_captureId, m_loadedNode};
            if (!ZornaEventManager::sendSyncEvent(ZornaEventType::RequestStableFrameCapture, request).toBool()) {
                write("frame-refused");
                const QString file = m_report.fileName() + QStringLiteral(".frame%1.png").arg(++m_frames);
                if (tarsilon::test::grabCanvas().save(file))
                    write(QStringLiteral("frame\t") + file);
                m_frameDone = true;
            }
            return true;
        });
        add("frame", [this] { return m_frameDone; });
    }

    void rememberCompletedKeys()
    {
        add("completed rows before", [this] {
            m_keysBefore.clear();
            for (const QModelIndex& row : completedRows())
                m_keysBefore << row.data(KeyRole).toString();
            m_completedBefore = m_keysBefore.size();
            return true;
        });
    }

    // ---- Scripts -------------------------------------------------------------------------------------

    void scriptFirst()
    {
        clickNavigationNode(QStringLiteral("Vespira"));
        signInThroughDialog();
        rememberCompletedKeys();
        browseAndDownload();
        shootCardsWhileDownloading();
        watchDownload();
        openNewestAndCapture();
    }

    void scriptAgain()
    {
        add("automatic sign-in", [this] {
            const auto account = ZornaEventManager::sendSyncEventValue<TarsilonResourceCenterAccount::AccountViewModel>(
                ZornaEventType::GetCloudAccount);
            if (account.signInState != ResourceCenterVespira::SignedIn)
                return false;
            write(QStringLiteral("account\t%1\t%2").arg(account.signInState).arg(account.accountName));
            return true;
        });
        add("completed rows listed", [this] {
            if (completedRows().isEmpty())
                return false;
            listCompletedRows();
            return true;
        });
        rememberCompletedKeys();
        clickNavigationNode(QStringLiteral("Vespira"));
        browseAndDownload();
        watchDownload();
        openNewestAndCapture();
    }

    void scriptDelete()
    {
        add("completed rows listed", [this] {
            if (completedRows().isEmpty())
                return false;
            listCompletedRows();
            return true;
        });
        add("show the completed page", [] {
            ZornaEventManager::sendEvent(ZornaEventType::ShowCloudDownloads);
            return true;
        });
        add("delete the row", [this] { return triggerRowAction(QStringLiteral("delete"), m_deletePath, {}); });
        add("confirm the deletion", [] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                if (!widget->isVisible() || !widget->inherits("DownloadDeletionConfirmationDialog"))
                    continue;
                if (QAbstractButton* confirm = buttonWithText(
                        widget, QCoreApplication::translate("ResourceCenterDownloadCenterView", "Delete Files and Records"))) {
                    later([confirm = QPointer<QAbstractButton>(confirm)] {
                        if (confirm)
                            confirm->click();
                    });
                    return true;
                }
            }
            return false;
        });
        add("row gone", [this] {
            for (const QModelIndex& row : completedRows())
                if (rowHolds(row, m_deletePath))
                    return false;
            write(QStringLiteral("row-gone\t") + m_deletePath);
            return true;
        });
        clickNavigationNode(QStringLiteral("Home"));
        add("recent cards", [this] {
            QWidget* home = visibleWidget("ResourceCenterHomeView");
            if (!home)
                return false;
            QStringList records;
            bool needsDownload = false;
            for (QAbstractItemView* view : home->findChildren<QAbstractItemView*>()) {
                const QAbstractItemModel* model = view->model();
                for (int r = 0; model && r < model->rowCount(); ++r) {
                    const QVariant value = model->index(r, 0).data(kHomeCardRole);
                    if (!value.canConvert<ResourceCenterCardViewModel>())
                        continue;
                    const auto card = value.value<ResourceCenterCardViewModel>();
                    records << QStringLiteral("recent\t%1\t%2\t%3").arg(card.name).arg(card.availability).arg(card.localPath);
                    needsDownload = needsDownload || card.availability == 2;
                }
            }
            // The home refreshes its cards once the index removed the copy: wait for that.
            if (!needsDownload && m_stepTime.elapsed() < 30000)
                return false;
            for (const QString& record : records)
                write(record);
            return true;
        }, 40000);
    }

    QFile m_report;
    QString m_user, m_password, m_deletePath;
    QStringList m_path;
    QList<Step> m_steps;
    QTimer m_tick;
    QElapsedTimer m_stepTime, m_shotTime;
    QStringList m_notifications;
    bool m_busy = false, m_announced = false;
    bool m_statusSeen = false, m_rowSeen = false, m_frameDone = false;
    QStringList m_keysBefore;
    int m_completedBefore = 0;
    quint64 m_loadedNode = 0;
    QString m_captureId;
    int m_frames = 0;
};

#include "CloudRoadProbe.moc"
