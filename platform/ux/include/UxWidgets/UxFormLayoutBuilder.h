#pragma once

#include <QList>
#include <QPair>
#include <QString>

class QGridLayout;
class QHBoxLayout;
class QVBoxLayout;
class QWidget;
class UxLabel;

// Builds the standard rows of a settings card. The returned layouts are new and unparented unless the
// function says otherwise; the caller adds them to its card content layout.
class UxFormLayoutBuilder
{
public:
    // Installs and answers the vertical layout of a card's content widget (no margins, 12 px between rows).
    static QVBoxLayout* createCardContentLayout(QWidget* content);
    // Caption / value pairs in two aligned columns, `spacing` px between the rows.
    static QGridLayout* createInfoGroup(const QList<QPair<QWidget*, QWidget*>>& pairs, int spacing = 8);
    // Buttons and links side by side, left aligned.
    static QHBoxLayout* createActionRow(const QList<QWidget*>& widgets);
    // A label on the left and its control on the right.
    static QHBoxLayout* createFieldRow(QWidget* label, QWidget* field);
    // A word-wrapped paragraph of body text in the secondary text colour; a word wider than its line wraps
    // inside itself (UxWrapLabel).
    static UxLabel* createTextBlock(const QString& text, QWidget* parent = nullptr);
    // A master box with its dependent boxes indented below it. The group is appended to the box layout of
    // `content` when it has one; it is answered either way.
    static QVBoxLayout* createDependentGroup(QWidget* master, const QList<QWidget*>& dependents, QWidget* content);

    // A help line under a field or a dialog message: caption text in the secondary text colour, word-wrapped,
    // plain text (outside text is safe in it). `text` may be empty and set later.
    static UxLabel* createHelpTextBlock(const QString& text = QString(), QWidget* parent = nullptr);
};
