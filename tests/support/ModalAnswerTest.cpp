// The modal-window answers of tests/support: a file chosen whatever the dialog's focus, and a window that
// an answer leaves open failing the test instead of hanging it.
#include "ModalAnswer.h"
#include "TestSupport.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

using tarsilon::test::answerModal;
using tarsilon::test::chooseInFileDialog;
using tarsilon::test::waitUntil;

namespace {

class ModalAnswerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Qt's own dialogs are used instead of the platform's, so the dialog is a QFileDialog
        // widget that qobject_cast can find.
        QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        ASSERT_TRUE(dir.isValid());
        // Opening the file for writing creates it empty, so the chosen path exists. The file
        // closes when SetUp returns.
        QFile file(dir.filePath(QStringLiteral("chosen.png")));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        chosen = QFileInfo(file).absoluteFilePath();
    }
    QString open() const
    {
        // The call blocks in the dialog's event loop, where the watch answers it, and returns an
        // empty string when the dialog is rejected.
        return QFileDialog::getOpenFileName(nullptr, QStringLiteral("Pick"), QDir::homePath(), QStringLiteral("*.png"));
    }
    // Until the dialog is the active window and its file-name field has the focus, as it soon has
    // after being shown (at once on a fast machine, later on a slow one).
    static bool activated(QFileDialog* dialog)
    {
        // This returns false if the focus does not arrive within waitUntil's limit, and the ASSERT
        // in the answer then fails.
        return waitUntil([dialog] {
            QWidget* focus = QApplication::focusWidget();
            return dialog->isActiveWindow() && focus && dialog->isAncestorOf(focus);
        });
    }

    QTemporaryDir dir;
    QString chosen;
};

} // namespace

TEST_F(ModalAnswerTest, AFileIsChosenBeforeAndAfterTheDialogIsActive)
{
    // The "at once" pass answers before the field takes the focus. The "after activation" pass
    // answers once it has the focus, where a bare selectFile would leave the field unchanged.
    for (const bool waitForActivation : {false, true}) {
        SCOPED_TRACE(waitForActivation ? "after activation" : "at once");
        answerModal<QFileDialog>([&](QFileDialog* dialog) {
            if (waitForActivation)
                ASSERT_TRUE(activated(dialog));
            chooseInFileDialog(dialog, chosen);
        });
        EXPECT_EQ(open(), chosen);
    }
}

TEST_F(ModalAnswerTest, AWindowTheAnswerLeavesOpenFailsTheTestAndIsClosed)
{
    struct Case
    {
        const char* label;
        std::function<void(QFileDialog*)> answer;
        const char* reported;
    };
    const QString missing = dir.filePath(QStringLiteral("missing.png"));
    // Each case leaves the dialog open and gives the text the failure must contain.
    const Case cases[] = {
        // selectFile leaves an active dialog's focused file-name field empty, so accept() has nothing.
        {"selectFile and accept once the dialog is active",
         [this](QFileDialog* dialog) {
             ASSERT_TRUE(activated(dialog));
             dialog->selectFile(chosen);
             static_cast<QDialog*>(dialog)->accept();
         },
         "QFileDialog stayed open after the test's answer"},
        {"a file that does not exist, answered by a box of the dialog's own",
         [&missing](QFileDialog* dialog) { chooseInFileDialog(dialog, missing); }, "File not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        QPointer<tarsilon::test::ModalAnswer> watch = answerModal<QFileDialog>(c.answer);
        // The close bound is cut to one second, so each case fails within a second instead of the
        // 10 s default.
        watch->setBounds(1000, tarsilon::test::ModalAnswer::ForeignBoundMs);
        QString result = QStringLiteral("unset");
        // This passes only if the statement adds exactly one nonfatal failure whose message
        // contains the reported text. The watch's fail() closes the dialog, which is what lets
        // open() return.
        EXPECT_NONFATAL_FAILURE(result = open(), c.reported);
        // The dialog is closed by reject, so getOpenFileName returns an empty string, which
        // replaces "unset".
        EXPECT_TRUE(result.isEmpty()) << "the dialog was closed unanswered";
        // The nested "File not found" box has to be gone as well, since closeModalWindows closes
        // every modal window, not only the dialog.
        EXPECT_TRUE(tarsilon::test::openModalWindows().isEmpty());
        EXPECT_TRUE(waitUntil([&] { return watch.isNull(); })) << "the watch ended";
    }
}

TEST_F(ModalAnswerTest, AnotherModalWindowIsLeftAloneAndThenReported)
{
    QPointer<tarsilon::test::ModalAnswer> watch =
        answerModal<QFileDialog>([](QFileDialog* dialog) { static_cast<QDialog*>(dialog)->reject(); });
    // The foreign bound is cut to one second, while the close bound keeps its default.
    watch->setBounds(tarsilon::test::ModalAnswer::CloseBoundMs, 1000);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Replace?"), QStringLiteral("Replace the skybox?"),
                    QMessageBox::Yes | QMessageBox::No);
    int result = -1;
    // box.exec() runs the loop in which the watch polls. The box never matches QFileDialog, so
    // after a second fail() rejects it and exec() returns.
    EXPECT_NONFATAL_FAILURE(result = box.exec(),
                            "waiting for a QFileDialog, the application is blocked by QMessageBox \"Replace?\" saying "
                            "\"Replace the skybox?\"");
    EXPECT_NE(result, QMessageBox::Yes);
    EXPECT_FALSE(watch->answered());
    // The watch ends on its own after failing, and no test code deletes it.
    EXPECT_TRUE(waitUntil([&] { return watch.isNull(); }));
}
