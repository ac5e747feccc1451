#include <UxWidgets/UxDialog.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QTimer>

namespace {
constexpr int kPollMs = 50;
constexpr int kStableTicks = 4; // clickable for 200 ms before the click

QAbstractButton* findClickable(const QString& name)
{
    const QList<QWidget*> widgets = QApplication::allWidgets();
    for (QWidget* w : widgets) {
        auto* button = qobject_cast<QAbstractButton*>(w);
        if (button && button->objectName() == name && button->isVisible() && button->isEnabled())
            return button;
    }
    return nullptr;
}
} // namespace

bool UxTestClickScript::startFromEnvironment()
{
    static bool started = false;
    const QString raw = QString::fromUtf8(qgetenv("TARSILON_TEST_CLICK_SCRIPT")).trimmed();
    if (started || raw.isEmpty())
        return false;
    started = true;
    QStringList names;
    for (const QString& part : raw.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        if (!part.trimmed().isEmpty())
            names << part.trimmed();
    }
    start(names, QString::fromLocal8Bit(qgetenv("TARSILON_TEST_CLICK_GRABS")).trimmed());
    return true;
}

UxTestClickScript* UxTestClickScript::start(const QStringList& names, const QString& grabFolder)
{
    return new UxTestClickScript(names, grabFolder);
}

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
    QAbstractButton* button = findClickable(name);
    if (!button) {
        m_stableTicks = 0;
        return;
    }
    if (++m_stableTicks < kStableTicks)
        return;
    m_stableTicks = 0;
    if (!m_grabFolder.isEmpty()) {
        QWidget* window = QApplication::activeWindow() ? QApplication::activeWindow() : button->window();
        window->grab().save(QDir(m_grabFolder).filePath(
            QStringLiteral("%1-%2.png").arg(m_index + 1, 2, 10, QLatin1Char('0')).arg(name)));
    }
    // Advance first: the click may open a modal loop in which this timer keeps running.
    ++m_index;
    emit clicked(name);
    QPointer<QAbstractButton> guard(button);
    QTimer::singleShot(0, this, [guard] {
        if (guard)
            guard->click();
    });
}
