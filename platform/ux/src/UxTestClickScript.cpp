/*
 * Replays a scripted list of UI actions for automated runs, read from environment variables. Each
 * entry is a button objectName to click, an "@name" marker that waits for that button and only
 * reports it, or "view/key" to toggle a checkable item. A 50 ms timer polls for the current
 * entry's target and acts only after the target has stayed available for several polls in a row.
 * It can save a screenshot of the window first, then moves to the next entry until finished is
 * emitted.
 */
#include <UxWidgets/UxDialog.h>

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QTimer>

namespace {
constexpr int kPollMs = 50;
constexpr int kStableTicks = 4; // clickable for 200 ms before the click

QAbstractButton* findClickable(const QString& name)
{
    // Returns the first visible, enabled button with that objectName in allWidgets order; hidden
    // or disabled buttons with the same name are skipped.
    const QList<QWidget*> widgets = QApplication::allWidgets();
    for (QWidget* w : widgets) {
        auto* button = qobject_cast<QAbstractButton*>(w);
        if (button && button->objectName() == name && button->isVisible() && button->isEnabled())
            return button;
    }
    return nullptr;
}

// A row's key: its first column's text or one of the first user roles.
bool rowHasKey(const QModelIndex& index, const QString& key)
{
    if (index.data(Qt::DisplayRole).toString() == key)
        return true;
    // Sixteen roles are tried, from Qt::UserRole up to Qt::UserRole + 15.
    for (int role = Qt::UserRole; role < Qt::UserRole + 16; ++role) {
        if (index.data(role).toString() == key)
            return true;
    }
    return false;
}

QModelIndex findCheckableRow(const QAbstractItemModel* model, const QModelIndex& parent, const QString& key)
{
    // Searches depth-first over column 0: a row is tested before its children, and the first
    // enabled, checkable match wins.
    for (int row = 0; row < model->rowCount(parent); ++row) {
        const QModelIndex index = model->index(row, 0, parent);
        if ((model->flags(index) & Qt::ItemIsUserCheckable) && (model->flags(index) & Qt::ItemIsEnabled)
            && rowHasKey(index, key))
            return index;
        const QModelIndex inner = findCheckableRow(model, index, key);
        if (inner.isValid())
            return inner;
    }
    return {};
}

// "<view>/<key>": the visible, enabled item view `view` holding a checkable first-column item keyed `key`,
// and that item.
QAbstractItemView* findCheckView(const QString& name, QModelIndex* item = nullptr)
{
    const int slash = name.indexOf(QLatin1Char('/'));
    const QString viewName = name.left(slash);
    const QString key = name.mid(slash + 1);
    const QList<QWidget*> widgets = QApplication::allWidgets();
    for (QWidget* w : widgets) {
        auto* view = qobject_cast<QAbstractItemView*>(w);
        if (view && view->objectName() == viewName && view->isVisible() && view->isEnabled() && view->model()) {
            const QModelIndex index = findCheckableRow(view->model(), QModelIndex(), key);
            if (index.isValid()) {
                if (item)
                    *item = index;
                return view;
            }
        }
    }
    return nullptr;
}

QModelIndex findCheckItem(const QString& name)
{
    QModelIndex item;
    findCheckView(name, &item);
    return item;
}

// Entries "<program>:<name>" belong to the program of that executable file name; others to every program.
QStringList entriesForThisProgram(const QStringList& entries)
{
    const QString program = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    QStringList names;
    for (const QString& entry : entries) {
        // Only the first colon splits. When running app.exe, "app.exe:Save" becomes "Save",
        // "other.exe:Save" is dropped, and plain "Save" is kept.
        const int colon = entry.indexOf(QLatin1Char(':'));
        if (colon < 0)
            names << entry;
        else if (entry.left(colon) == program)
            names << entry.mid(colon + 1);
    }
    return names;
}
} // namespace

bool UxTestClickScript::startFromEnvironment()
{
    // The static flag makes the script start at most once per process; later calls return false.
    static bool started = false;
    const QString raw = QString::fromUtf8(qgetenv("TARSILON_TEST_CLICK_SCRIPT")).trimmed();
    if (started || raw.isEmpty())
        return false;
    QStringList names;
    // Entries are comma-separated; each is trimmed and empty ones are dropped.
    for (const QString& part : raw.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!part.trimmed().isEmpty())
            names << part.trimmed();
    }
    names = entriesForThisProgram(names);
    if (names.isEmpty())
        return false;
    started = true;
    // The grab folder is read as a local 8-bit path, and an empty value disables screenshots.
    start(names, QString::fromLocal8Bit(qgetenv("TARSILON_TEST_CLICK_GRABS")).trimmed());
    return true;
}

UxTestClickScript* UxTestClickScript::start(const QStringList& names, const QString& grabFolder)
{
    return new UxTestClickScript(names, grabFolder);
}

// Parented to the application object, so the script lives until the application is destroyed. The
// timer is its child and goes with it.
UxTestClickScript::UxTestClickScript(const QStringList& names, const QString& grabFolder)
    : QObject(QCoreApplication::instance()), m_names(names), m_grabFolder(grabFolder)
{
    if (!m_grabFolder.isEmpty())
        QDir().mkpath(m_grabFolder);
    m_timer = new QTimer(this);
    m_timer->setInterval(kPollMs);
    connect(m_timer, &QTimer::timeout, this, &UxTestClickScript::poll);
    m_timer->start();
}

QStringList UxTestClickScript::pendingNames() const
{
    // Returns the entries not yet acted on, the current one included.
    return m_names.mid(m_index);
}

void UxTestClickScript::poll()
{
    if (m_index >= m_names.size()) {
        m_timer->stop();
        emit finished();
        return;
    }
    const QString name = m_names.at(m_index);
    const bool mark = name.startsWith(QLatin1Char('@'));
    const bool checkItem = !mark && name.contains(QLatin1Char('/'));
    QAbstractButton* button = checkItem ? nullptr : findClickable(mark ? name.mid(1) : name);
    const QPersistentModelIndex item = checkItem ? QPersistentModelIndex(findCheckItem(name)) : QPersistentModelIndex();
    // Any poll where the target is missing resets the count, so the target must be found on
    // kStableTicks consecutive polls.
    if (!button && !item.isValid()) {
        m_stableTicks = 0;
        return;
    }
    if (++m_stableTicks < kStableTicks)
        return;
    m_stableTicks = 0;
    if (!m_grabFolder.isEmpty()) {
        QWidget* window = QApplication::activeWindow();
        if (!window && button)
            window = button->window();
        if (!window && item.isValid()) {
            if (QAbstractItemView* view = findCheckView(name))
                window = view->window();
        }
        if (window) {
            // Step 3 "list/Item" is saved as "03-list-Item.png"; slashes become dashes so the key
            // cannot point into a subfolder.
            QString fileName = name;
            fileName.replace(QLatin1Char('/'), QLatin1Char('-'));
            window->grab().save(QDir(m_grabFolder).filePath(
                QStringLiteral("%1-%2.png").arg(m_index + 1, 2, 10, QLatin1Char('0')).arg(fileName)));
        }
    }
    // Advance first: the click may open a modal loop in which this timer keeps running.
    ++m_index;
    emit clicked(name);
    // Marker entries are reported through clicked but never clicked.
    if (mark)
        return;
    if (button) {
        QPointer<QAbstractButton> guard(button);
        // The click runs after poll returns, and the QPointer drops it if the button was deleted
        // in between.
        QTimer::singleShot(0, this, [guard] {
            if (guard)
                guard->click();
        });
        return;
    }
    // The persistent index goes invalid if its row is removed before the toggle runs. Checked and
    // partially checked both turn Unchecked; only Unchecked turns Checked.
    QTimer::singleShot(0, this, [item] {
        if (!item.isValid())
            return;
        auto* model = const_cast<QAbstractItemModel*>(item.model());
        const bool checked = item.data(Qt::CheckStateRole).toInt() != Qt::Unchecked;
        model->setData(item, checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
    });
}
