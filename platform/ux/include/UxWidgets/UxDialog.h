#pragma once

#include <UxWidgets/UxFramelessWidget.h>

class QEventLoop;

// Base of every dialog of the library: a frameless window with a close button that runs modally in exec()
// and ends with a result code. Not a QDialog; its class name "UxDialog" is what callers test for.
//
// exec() ends when the dialog is hidden by any means: done(code), accept() (1), reject(), Escape (reject, when
// enabled), the title-bar close button or close(). reject() and closing answer the close result (0 unless a
// subclass sets another, e.g. a message dialog's escape button).
//
// Test hook: when the environment variable TARSILON_TEST_DIALOG_ANSWER is set, exec() shows the dialog and,
// once the event loop runs, ends it with the next answer of that variable instead of waiting for the user.
// The value is a comma-separated list of answers used in order (the last one repeats); each answer is an
// integer result code or a QMessageBox standard-button name such as "Ok", "Cancel", "Yes", "No" (its value).
// Unset (the normal case), dialogs wait for the user.
class UxDialog : public UxFramelessWidget
{
    Q_OBJECT
public:
    // Mask over the parent window while the dialog is open: 0 none, 1 and 2 a dimming layer (2 is the
    // usual one for dialogs over the main window).
    enum MaskType {
        NoMask = 0,
        LightMask = 1,
        ParentMask = 2,
    };
    Q_ENUM(MaskType)

    explicit UxDialog(QWidget* parent = nullptr);
    ~UxDialog() override;

    // Runs the dialog modally and answers its result code.
    virtual int exec();
    int result() const;
    void setResult(int result);

    void setMaskType(int maskType);
    int getMaskType() const;
    // 0 non-modal (exec() still blocks the application), 1 modal to the parent window, 2 application modal.
    void setModality(int modality);
    int getModality() const;
    // Whether Escape rejects the dialog (on by default).
    void setEscapeKeyEnabled(bool enabled);
    bool getEscapeKeyEnabled() const;

    // The next answer of TARSILON_TEST_DIALOG_ANSWER, or false when the variable is not set.
    static bool takeTestAnswer(int* answer);

    // Asked by exec() before the dialog's window is made, e.g. a round trip to the X server: when it answers
    // false (the display is gone), nothing is shown and exec() answers the close result at once, as if the
    // user had closed the dialog. None by default. GUI thread; set once by the program, before any dialog.
    static void setDisplayCheck(bool (*displayAnswers)());

public slots:
    virtual void done(int result);
    virtual void accept();
    virtual void reject();

signals:
    void finished(int result);
    void accepted();
    void rejected();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    // Button clicked for Return / Enter; nothing by default.
    virtual bool activateDefaultButton();
    // Result of closing the dialog without a button (0 unless set).
    void setCloseResult(int result);

private:
    void showMask();
    void hideMask();

    int m_result = 0;
    int m_closeResult = 0;
    bool m_resultSet = false;
    int m_maskType = NoMask;
    int m_modality = 1;
    bool m_escapeEnabled = true;
    QEventLoop* m_loop = nullptr;
    QPointer<QWidget> m_mask;
};

// Test hook for programs that a test runs as a separate process. Inert unless the environment variable
// TARSILON_TEST_CLICK_SCRIPT is set when UxApplication::init runs (the normal case: unset, nothing happens).
// The value lists object names separated by commas; the script clicks each named button (any
// QAbstractButton, check boxes included) once it is visible and enabled, in order, after the event loop has
// settled (the button has stayed clickable for a short while). When TARSILON_TEST_CLICK_GRABS names a
// folder, a grab of the active window is saved there as "<nn>-<name>.png" before each click ("/" in a name
// becomes "-"). "<view>/<key>" toggles the check of the checkable first-column item of the item view named
// <view> whose text or one of the first 16 user roles equals <key>. "@<name>" waits for the button as a click
// would and takes its grab, but clicks nothing: the grab tells a test that the window got there. An entry
// "<program>:<name>" belongs to the program whose executable file is named <program> and is dropped by every
// other program, so that one variable can drive a chain of programs.
class UxTestClickScript : public QObject
{
    Q_OBJECT
public:
    // Starts the script of the environment once per process; false when the variable is not set.
    static bool startFromEnvironment();
    // Starts a script with the given names and grab folder (empty: no grabs); owned by the application.
    static UxTestClickScript* start(const QStringList& names, const QString& grabFolder);

    // Names still waiting to be clicked.
    QStringList pendingNames() const;

signals:
    void clicked(const QString& name);
    void finished();

private:
    UxTestClickScript(const QStringList& names, const QString& grabFolder);
    void poll();

    QStringList m_names;
    QString m_grabFolder;
    int m_index = 0;
    int m_stableTicks = 0;
    class QTimer* m_timer = nullptr;
};

