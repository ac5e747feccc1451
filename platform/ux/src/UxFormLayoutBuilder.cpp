/*
 * Builds the layouts used inside form cards, with fixed margins, spacings and indents, and
 * secondary-colour text labels that follow theme changes. Only createCardContentLayout installs
 * itself on a widget, and createDependentGroup may add its group to a content widget's box layout.
 * Every other returned layout must be added by the caller.
 */
#include <UxWidgets/UxFormLayoutBuilder.h>
#include <UxWidgets/UxLabel.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxWrapLabel.h>

#include <QBoxLayout>
#include <QGridLayout>
#include <QWidget>

QVBoxLayout* UxFormLayoutBuilder::createCardContentLayout(QWidget* content)
{
    // Passing content installs the layout on it directly.
    auto* layout = new QVBoxLayout(content);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    return layout;
}

QGridLayout* UxFormLayoutBuilder::createInfoGroup(const QList<QPair<QWidget*, QWidget*>>& pairs, int spacing)
{
    auto* grid = new QGridLayout;
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(12);
    grid->setVerticalSpacing(spacing);
    int row = 0;
    // Each pair takes one row; a null side leaves its cell empty, but the row is still used.
    for (const auto& pair : pairs) {
        if (pair.first)
            grid->addWidget(pair.first, row, 0, Qt::AlignLeft | Qt::AlignVCenter);
        if (pair.second)
            grid->addWidget(pair.second, row, 1, Qt::AlignLeft | Qt::AlignVCenter);
        ++row;
    }
    // The second column takes all spare width.
    grid->setColumnStretch(1, 1);
    return grid;
}

QHBoxLayout* UxFormLayoutBuilder::createActionRow(const QList<QWidget*>& widgets)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    for (QWidget* w : widgets) {
        if (w)
            row->addWidget(w);
    }
    // The trailing stretch packs the buttons to the left.
    row->addStretch(1);
    return row;
}

QHBoxLayout* UxFormLayoutBuilder::createFieldRow(QWidget* label, QWidget* field)
{
    auto* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    if (label)
        row->addWidget(label);
    // The stretch pushes the field to the right edge.
    row->addStretch(1);
    if (field)
        row->addWidget(field);
    return row;
}

UxLabel* UxFormLayoutBuilder::createTextBlock(const QString& text, QWidget* parent)
{
    // A text under a form may name a server or a folder: a run longer than a line wraps inside itself.
    auto* label = new UxWrapLabel(text, parent);
    label->setTextStyle(2);
    label->setTextColor(UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::TextNormalSecondaryColor));
    // The label is the connection's context, so the colour update stops when the label is
    // destroyed.
    QObject::connect(UxTheme::getInstance(), &UxTheme::themeChanged, label, [label] {
        label->setTextColor(UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::TextNormalSecondaryColor));
    });
    return label;
}

QVBoxLayout* UxFormLayoutBuilder::createDependentGroup(QWidget* master, const QList<QWidget*>& dependents,
                                                       QWidget* content)
{
    auto* group = new QVBoxLayout;
    group->setContentsMargins(0, 0, 0, 0);
    group->setSpacing(4);
    if (master)
        group->addWidget(master);
    auto* items = new QVBoxLayout;
    // The 26-pixel left margin indents the dependents under their master.
    items->setContentsMargins(26, 0, 0, 0);
    items->setSpacing(4);
    for (QWidget* w : dependents) {
        if (w)
            items->addWidget(w);
    }
    group->addLayout(items);
    if (content) {
        // Added only when content's layout is a box layout; otherwise the caller places the
        // returned group.
        if (auto* box = qobject_cast<QBoxLayout*>(content->layout()))
            box->addLayout(group);
    }
    return group;
}

UxLabel* UxFormLayoutBuilder::createHelpTextBlock(const QString& text, QWidget* parent)
{
    UxLabel* label = createTextBlock(text, parent);
    label->setObjectName(QStringLiteral("UxFormHelpTextBlock"));
    // Plain text shows any markup literally, and style 1 replaces the style 2 set by
    // createTextBlock.
    label->setTextFormat(Qt::PlainText);
    label->setTextStyle(1);
    return label;
}
