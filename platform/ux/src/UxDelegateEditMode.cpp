/*
 * Marks an editor widget with a dynamic property while it is used inside a delegate, dropping a
 * line edit's frame and filling its background while the flag is set; isEditDelegateMode reads the
 * flag back and gives false for null.
 */
#include <UxWidgets/UxDelegateHelper.h>

#include <QLineEdit>
#include <QVariant>
#include <QWidget>

namespace {
const char kEditDelegateMode[] = "uxEditDelegateMode";
}

void UxDelegateHelper::setIsEditDelegateMode(QWidget* editor, bool on)
{
    if (!editor)
        return;
    editor->setProperty(kEditDelegateMode, on);
    if (auto* line = qobject_cast<QLineEdit*>(editor))
        line->setFrame(!on);
    editor->setAutoFillBackground(on);
    editor->update();
}

bool UxDelegateHelper::isEditDelegateMode(const QWidget* editor)
{
    return editor && editor->property(kEditDelegateMode).toBool();
}
