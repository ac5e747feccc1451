#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <string>

class QFileDialog;

namespace tarsilon::test {

// Answers the next modal window of one kind, from the event loop that window runs (a dialog's exec()),
// and turns a window that the answer did not close into a test failure instead of a hang.
//
// Every 10 ms the watch looks for a visible modal top-level window that `matches`; windows that do not
// match are left to other watches. It answers the first match once and then waits for that window to
// close. A failure (ADD_FAILURE, naming the window and whatever modal windows are open) ends the watch,
// after it closed the modal windows so that the code under test returns:
// - the answered window is still open `closeBoundMs` after the answer (a nested box, such as a file
//   dialog's "File not found", counts as still open);
// - no match came, and another modal window has blocked the application for `foreignBoundMs`.
// The watch deletes itself when it ends; a test that expects no window deletes it (through a QPointer,
// as it may be gone) or checks answered().
class ModalAnswer : public QObject
{
    Q_OBJECT
public:
    using Match = std::function<bool(QWidget*)>;
    using Answer = std::function<void(QWidget*)>;

    static constexpr int CloseBoundMs = 10000;
    static constexpr int ForeignBoundMs = 20000;

    // `what` names the expected window in failure messages ("QFileDialog", "the update prompt").
    ModalAnswer(Match matches, Answer answer, QString what);

    bool answered() const { return m_answered; }
    void setBounds(int closeBoundMs, int foreignBoundMs);

private:
    void poll();
    void fail(const std::string& message);
    void finish();

    Match m_matches;
    Answer m_answer;
    QString m_what;
    QTimer m_timer;
    QPointer<QWidget> m_window; // the answered window
    QPointer<QWidget> m_foreign; // a modal window that is not ours, blocking since m_foreignSinceMs
    qint64 m_foreignSinceMs = 0;
    qint64 m_answeredAtMs = 0;
    bool m_answered = false;
    int m_closeBoundMs = CloseBoundMs;
    int m_foreignBoundMs = ForeignBoundMs;
};

// The visible modal top-level windows; the active one first.
QList<QWidget*> openModalWindows();

// "QFileDialog "Import Panorama Image"": the window's class and title, for messages.
QString describeWindow(const QWidget* window);

// Answers the next modal Dialog (a QWidget subclass with Q_OBJECT) whose title is `title` (any title when
// empty) with answer(Dialog*).
template <typename Dialog, typename F>
ModalAnswer* answerModal(F answer, const QString& title = QString())
{
    return new ModalAnswer(
        [title](QWidget* window) {
            return qobject_cast<Dialog*>(window) && (title.isEmpty() || window->windowTitle() == title);
        },
        [answer](QWidget* window) { answer(static_cast<Dialog*>(window)); },
        QString::fromLatin1(Dialog::staticMetaObject.className())
            + (title.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(title)));
}

// Selects `path` (absolute) in a Qt file dialog. Unlike a bare selectFile, this also works once the
// dialog's window is active: selectFile leaves the file-name field alone while that field has the
// keyboard focus, which it gets with the activation, and accept() then takes the field's old text (none,
// or the folder shown).
void selectInFileDialog(QFileDialog* dialog, const QString& path);
// selectInFileDialog and accept.
void chooseInFileDialog(QFileDialog* dialog, const QString& path);

} // namespace tarsilon::test
