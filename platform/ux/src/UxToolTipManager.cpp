/*
 * Styles application tool tips with the theme font and palette, and lets individual widgets have
 * their tool tips wrapped at a chosen width. The width is kept as a dynamic property on the
 * widget. One shared filter catches that widget's ToolTip events and shows the text inside a
 * fixed-width HTML table.
 */
#include <UxWidgets/UxToolTipManager.h>
#include <UxWidgets/UxTheme.h>
#include <UxWidgets/UxTypography.h>

#include "UxPalette.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPointer>
#include <QToolTip>
#include <QWidget>

namespace {
bool g_installed = false;
const char* const kPreferredWidthProperty = "uxPreferredToolTipTextWidth";

// Shows a widget's tool tip wrapped at its preferred width.
class PreferredWidthFilter : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // Returning false keeps the default tool tip handling for other events, for widgets
        // without a width and for empty tool tips.
        if (event->type() != QEvent::ToolTip)
            return false;
        auto* widget = qobject_cast<QWidget*>(watched);
        const int width = UxToolTipManager::getWidgetPreferredTextWidth(widget);
        if (!widget || width <= 0 || widget->toolTip().isEmpty())
            return false;
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), UxToolTipManager::wrappedToolTipText(widget->toolTip(), width), widget);
        return true;
    }
};

PreferredWidthFilter* preferredWidthFilter()
{
    // Created on first use and owned by the application; the QPointer lets a deleted filter be
    // created again.
    static QPointer<PreferredWidthFilter> filter;
    if (!filter)
        filter = new PreferredWidthFilter(QCoreApplication::instance());
    return filter;
}
} // namespace

void UxToolTipManager::install(int mode)
{
    Q_UNUSED(mode);
    // Runs once, and only under a QApplication; mode is ignored.
    if (g_installed || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    g_installed = true;
    QToolTip::setFont(UxTypography::getFont(1));
    QToolTip::setPalette(ux::themePalette());
    QObject::connect(UxTheme::getInstance(), &UxTheme::themeChanged, qApp,
                     [] { QToolTip::setPalette(ux::themePalette()); });
}

bool UxToolTipManager::isInstalled()
{
    return g_installed;
}

void UxToolTipManager::setWidgetPreferredTextWidth(QWidget* widget, int width)
{
    if (!widget)
        return;
    // Negative widths are stored as 0. A positive width attaches the filter, and any other value
    // detaches it.
    widget->setProperty(kPreferredWidthProperty, qMax(0, width));
    if (width > 0)
        widget->installEventFilter(preferredWidthFilter());
    else
        widget->removeEventFilter(preferredWidthFilter());
}

int UxToolTipManager::getWidgetPreferredTextWidth(const QWidget* widget)
{
    return widget ? widget->property(kPreferredWidthProperty).toInt() : 0;
}

QString UxToolTipManager::wrappedToolTipText(const QString& text, int width)
{
    // Escaping makes the text show literally. Line breaks become <br/>, and a width of 0 or less
    // is raised to 1.
    QString escaped = text.toHtmlEscaped();
    escaped.replace(QLatin1Char('\n'), QStringLiteral("<br/>"));
    return QStringLiteral("<table width=\"%1\" cellspacing=\"0\" cellpadding=\"0\"><tr><td>%2</td></tr></table>")
        .arg(qMax(1, width))
        .arg(escaped);
}
