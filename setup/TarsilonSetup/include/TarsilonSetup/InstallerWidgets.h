#pragma once

#include <QColor>
#include <QList>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QTextEdit>
#include <QWidget>

#include <functional>

class QBoxLayout;
class QCheckBox;
class QGridLayout;
class QHBoxLayout;
class QLayout;
class QVBoxLayout;
class UxLabel;
class UxCard;
class UxPushButton;
class UxScrollArea;

// The setup wizard's own widgets and row builders. GUI thread only; deferred work runs on 0 ms single-shot
// timers owned by the object that asked for it, so it is dropped with that object.

// A page of the wizard: a scroll area whose canvas is at least as high as the viewport, holding the content
// widget and a stretch. Pages add their rows to contentLayout(). Geometry refreshes coalesce into one
// queued pass.
class InstallerPageBody : public QWidget
{
    Q_OBJECT
public:
    explicit InstallerPageBody(QWidget* wizard);
    ~InstallerPageBody() override;

    QVBoxLayout* contentLayout() const { return m_contentLayout; }
    QWidget* contentWidget() const { return m_content; }
    QWidget* canvas() const { return m_canvas; }
    UxScrollArea* scrollArea() const { return m_scrollArea; }
    // Fill: the content widget takes the whole height instead of the stretch below it.
    void setFillHeight(bool fill);
    // Gives the canvas the viewport's height now.
    void syncCanvasHeight();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void scheduleRefresh();

    UxScrollArea* m_scrollArea = nullptr;
    QWidget* m_canvas = nullptr;
    QWidget* m_content = nullptr;
    QVBoxLayout* m_canvasLayout = nullptr;
    QVBoxLayout* m_contentLayout = nullptr;
    bool m_fillHeight = false;
    bool m_refreshPending = false;
};

// An expandable section: a "Show %1"/"Hide %1" toggle and a content widget. The open state is kept on the
// wizard as a dynamic property named `propertyName`, so a rebuilt section opens as the last one was left.
class InstallerDetails : public QWidget
{
    Q_OBJECT
public:
    InstallerDetails(const QString& title, QWidget* content, QWidget* wizard, const char* propertyName,
                     QWidget* parent = nullptr);
    ~InstallerDetails() override;

    UxPushButton* toggleButton() const { return m_toggle; }
    QWidget* content() const { return m_content; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void retranslate();

    QString m_title;
    QPointer<QWidget> m_content;
    QPointer<QWidget> m_wizard;
    QByteArray m_property;
    UxPushButton* m_toggle = nullptr;
};

// A read-only, frameless, selectable path in a fixed-width font whose height follows its text; the file name
// is bold. Wheel turns go to the enclosing page.
class InstallerFilePathView : public QTextEdit
{
    Q_OBJECT
public:
    explicit InstallerFilePathView(QWidget* parent = nullptr);
    ~InstallerFilePathView() override;

    // Shows `path` with "/" separators: the folder part plain, the file name bold, both HTML-escaped.
    static void setFilePathHtml(QTextEdit* view, const QString& path);
    // The view background and text colours of the theme.
    static void applyPathViewPalette(QTextEdit* view);

protected:
    void wheelEvent(QWheelEvent* event) override;
};

// The round warning badge with an exclamation glyph; its creators fix its size (16 x 16).
class InstallerInlineWarningBadge : public QWidget
{
    Q_OBJECT
public:
    explicit InstallerInlineWarningBadge(QWidget* parent = nullptr);
    ~InstallerInlineWarningBadge() override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

namespace InstallerUi {

// Lines a dependent widget up under the text of an anchor check box and a nested check box's indicator
// under the same text, by shifting the left margins of their layouts. Passes are queued and coalesced.
class SelectionAlignment : public QObject
{
    Q_OBJECT
public:
    SelectionAlignment(QWidget* root, QCheckBox* anchor, QWidget* dependent, QCheckBox* nested,
                       QWidget* nestedDependent, QLayout* dependentLayout, QLayout* nestedLayout,
                       QLayout* nestedDependentLayout);
    ~SelectionAlignment() override;

    void apply();
    // The indicator and text rectangles of a check box in its own coordinates.
    static QPair<QRect, QRect> checkBoxRects(const QCheckBox* box);
    // Moves a layout's left margin by `delta`, never below 0.
    static void shiftLayoutLeftMargin(QLayout* layout, int delta);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void schedule();

    QPointer<QWidget> m_root;
    QPointer<QCheckBox> m_anchor;
    QPointer<QWidget> m_dependent;
    QPointer<QCheckBox> m_nested;
    QPointer<QWidget> m_nestedDependent;
    QPointer<QLayout> m_dependentLayout;
    QPointer<QLayout> m_nestedLayout;
    QPointer<QLayout> m_nestedDependentLayout;
    bool m_pending = false;
};

// Layouts named "installer_layout" with zero margins.
QVBoxLayout* makeVerticalLayout(QWidget* parent, int spacing);
QHBoxLayout* makeHorizontalLayout(QWidget* parent, int spacing);
QGridLayout* makeGridLayout(QWidget* parent);

// Text style 1 in the theme's text colour at 78 % of its alpha, kept on theme changes.
void applySupportingStyle(UxLabel* label);

// Row builders; each does nothing without a layout.
void addCountItem(QBoxLayout* layout, const QString& caption, const QString& value, const QColor& color,
                  QWidget* parent);
void addGridRow(QGridLayout* grid, int row, const QString& caption, const QString& text, QWidget* parent);
void addBulletLine(QBoxLayout* layout, const QString& text, int indentLevel, QWidget* parent);
// A heading "%1：%2 项" and one marker row per item; `title` gives each item's shown title.
struct ChangeItem
{
    QString id;
    QString title;
};
void addChangeList(QBoxLayout* layout, const QString& caption, const QList<ChangeItem>& items, const QString& marker,
                   const QColor& color, QWidget* parent, const std::function<QString(const ChangeItem&)>& title);
// A section card with a 16 px Fluent icon (none for 0) and a title.
UxCard* makeSectionCard(int glyph, const QString& title, QWidget* parent);
// "0" for 0, else the prefix and the decimal count.
QString signedCountText(int count, const QString& prefix);

} // namespace InstallerUi
