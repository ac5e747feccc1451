/*
 * A watch polls for a matching modal window on a 10 ms timer, answers it once through a queued
 * call, and then checks that the window closes within a bound. A timeout or a foreign modal window
 * leads to fail(), which stops the timer, reports through ADD_FAILURE and closes the open modal
 * windows so their exec() returns. Both fail() and the normal close end in finish(), which deletes
 * the watch later. openModalWindows and describeWindow serve both the watch and the tests, and the
 * file-dialog helpers work by clearing focus before selectFile.
 */
#include "ModalAnswer.h"

#include <QApplication>
#include <QDateTime>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

#include <gtest/gtest.h>

namespace tarsilon::test {

namespace {

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// Closes every open modal window, the active one first, so that each exec() returns.
void closeModalWindows()
{
    // At most 32 rounds are made, so a window that stays listed after being hidden cannot keep the
    // loop going.
    for (int i = 0; i < 32; ++i) {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal)
            modal = openModalWindows().value(0);
        if (!modal)
            return;
        // reject() makes a dialog's exec() return Rejected, and hide() also covers modal widgets
        // that are not QDialogs.
        if (auto* dialog = qobject_cast<QDialog*>(modal))
            dialog->reject();
        if (modal->isVisible())
            modal->hide();
    }
}

} // namespace

QList<QWidget*> openModalWindows()
{
    QList<QWidget*> windows;
    // The active modal window comes first, and the other top-level windows are added after it
    // without duplicates.
    if (QWidget* active = QApplication::activeModalWidget())
        windows << active;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (widget->isVisible() && widget->windowModality() != Qt::NonModal && !windows.contains(widget))
            windows << widget;
    }
    return windows;
}

QString describeWindow(const QWidget* window)
{
    if (!window)
        return QStringLiteral("(none)");
    QString text =
        QStringLiteral("%1 \"%2\"").arg(QLatin1String(window->metaObject()->className()), window->windowTitle());
    // A message box's text is added with its whitespace collapsed, so failure messages name what
    // it asks.
    if (const auto* box = qobject_cast<const QMessageBox*>(window))
        text += QStringLiteral(" saying \"%1\"").arg(box->text().simplified());
    return text;
}

ModalAnswer::ModalAnswer(Match matches, Answer answer, QString what)
    : m_matches(std::move(matches))
    , m_answer(std::move(answer))
    , m_what(std::move(what))
{
    m_timer.setInterval(10);
    connect(&m_timer, &QTimer::timeout, this, &ModalAnswer::poll);
    m_timer.start();
}

void ModalAnswer::setBounds(int closeBoundMs, int foreignBoundMs)
{
    m_closeBoundMs = closeBoundMs;
    m_foreignBoundMs = foreignBoundMs;
}

void ModalAnswer::poll()
{
    if (m_answered) {
        // A deleted window (a null QPointer) and a hidden window both count as closed.
        if (!m_window || !m_window->isVisible()) {
            finish();
        } else if (nowMs() - m_answeredAtMs > m_closeBoundMs) {
            QStringList open;
            for (QWidget* w : openModalWindows())
                open << describeWindow(w);
            fail("the " + m_what.toStdString() + " stayed open after the test's answer; open modal windows: "
                 + open.join(QStringLiteral(", ")).toStdString());
        }
        return;
    }
    const QList<QWidget*> modals = openModalWindows();
    // Only the first match is answered. Because the answered branch returns early, later polls
    // never answer again.
    for (QWidget* window : modals) {
        if (!m_matches(window))
            continue;
        m_answered = true;
        m_answeredAtMs = nowMs();
        m_window = window;
        // From an event of its own: an answer that opens a nested box (exec) would otherwise block
        // this timer, which does not fire while its own slot runs, and with it the check below.
        QMetaObject::invokeMethod(
            this, [this] {
                if (m_window)
                    m_answer(m_window);
            },
            Qt::QueuedConnection);
        return;
    }
    // Only the front modal window is timed, and the clock restarts whenever it changes. With the
    // 20000 ms default, the same foreign box must stay in front for over 20 s before the watch
    // fails.
    QWidget* foreign = modals.value(0);
    if (foreign != m_foreign) {
        m_foreign = foreign;
        m_foreignSinceMs = nowMs();
    } else if (foreign && nowMs() - m_foreignSinceMs > m_foreignBoundMs) {
        fail("waiting for a " + m_what.toStdString() + ", the application is blocked by "
             + describeWindow(foreign).toStdString());
    }
}

void ModalAnswer::fail(const std::string& message)
{
    // The timer is stopped before the windows are closed, so no poll runs while closing windows
    // lets their exec() calls return.
    m_timer.stop();
    ADD_FAILURE() << message;
    closeModalWindows();
    finish();
}

void ModalAnswer::finish()
{
    m_timer.stop();
    // The watch is deleted once an event loop processes the deferred delete, and a caller's
    // QPointer then turns null.
    deleteLater();
}

void selectInFileDialog(QFileDialog* dialog, const QString& path)
{
    if (QWidget* focus = dialog->focusWidget())
        focus->clearFocus();
    dialog->selectFile(path);
}

void chooseInFileDialog(QFileDialog* dialog, const QString& path)
{
    selectInFileDialog(dialog, path);
    static_cast<QDialog*>(dialog)->accept();
}

} // namespace tarsilon::test
