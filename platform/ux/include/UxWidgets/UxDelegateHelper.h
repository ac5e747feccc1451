#pragma once

#include <QString>

class QAbstractItemView;
class QHelpEvent;
class QModelIndex;
class QPainter;
class QStyleOptionViewItem;
class QWidget;

// Painting and tool-tip helpers shared by the library's item delegates.
class UxDelegateHelper
{
public:
    // The rounded hover and selection fill of an item cell in the theme's colours.
    static void drawItemBackground(QPainter* painter, const QStyleOptionViewItem& option);
    // Shows `text` as the tool tip for the event's position, always as plain text (never rich text); an
    // empty text hides it. True when the event was handled.
    static bool showPlainToolTip(QHelpEvent* event, QWidget* widget, const QString& text);
    // The item view an option is painted for, or null.
    static QAbstractItemView* viewOf(const QStyleOptionViewItem& option);
    // Marks `editor` as an inline item editor: it drops its frame and rounded corners to fit the cell
    // it edits, and Return or Escape end the edit through the delegate as usual. Null does nothing.
    static void setIsEditDelegateMode(QWidget* editor, bool on);
    static bool isEditDelegateMode(const QWidget* editor);
};
