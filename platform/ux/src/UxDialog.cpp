#include <UxWidgets/UxDialog.h>
#include <UxWidgets/UxTheme.h>

#include <QApplication>
#include <QCloseEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMetaEnum>
#include <QPainter>
#include <QPointer>
#include <QPixmap>
#include <QScreen>
#include <QTimer>
#include <QWindow>

namespace {

bool (*g_displayAnswers)() = nullptr; // GUI thread

// Dims the parent window while a dialog with a mask is open. It is a native child window of its own, so
// that it also covers native siblings (a render window embedded in the host) that plain widgets cannot
// cover. It paints the host's widgets itself, dimmed; an embedded window paints nothing there, so its
// frames are painted dimmed in its place: read from the window itself when it offers
// them (an invokable `QImage grabDisplayFrame()`, null while it has no frame fit to show), otherwise
// grabbed from the screen once when the mask opens. The mask repaints on a short period, so what the window
// shows underneath stays live, and keeps itself above native siblings made after it.
class DialogMask : public QWidget
{
public:
    DialogMask(QWidget* host, bool light)
        : QWidget(host)
        , m_light(light)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_DontCreateNativeAncestors);
        setAttribute(Qt::WA_NativeWindow);
        setAttribute(Qt::WA_OpaquePaintEvent);
        setGeometry(host->rect());
        grabEmbeddedWindowsFromScreen(host);
        host->installEventFilter(this);
        raise();
        show();
        m_refresh.setInterval(kRefreshMs);
        QObject::connect(&m_refresh, &QTimer::timeout, this, [this] { refresh(); });
        m_refresh.start();
        // A page of the host shown or hidden (the canvas replacing the home page) is followed at once.
        qApp->installEventFilter(this);
        refresh();
        if (isVisible())
            repaint();
    }

    static constexpr int kRefreshMs = 200;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if ((event->type() == QEvent::Show || event->type() == QEvent::Hide) && !m_refreshQueued && watched != this
            && watched->isWidgetType() && static_cast<QWidget*>(watched)->window() == parentWidget()) {
            m_refreshQueued = true;
            QTimer::singleShot(0, this, [this] {
                m_refreshQueued = false;
                refresh();
            });
        }
        if (watched == parentWidget()) {
            if (event->type() == QEvent::Resize)
                setGeometry(parentWidget()->rect());
            else if (event->type() == QEvent::Show)
                QTimer::singleShot(0, this, [this] { refresh(); });
        }
        return false;
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.drawImage(0, 0, m_host);
        for (const Snapshot& s : qAsConst(m_snapshots)) {
            if (!s.rect.intersects(rect()))
                continue;
            if (s.pixels.isNull())
                p.fillRect(s.rect, Qt::black); // shown, but no frame drawn yet
            else
                p.drawImage(s.rect, s.pixels);
        }
        QColor c = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::SmokeFillColor);
        if (m_light)
            c.setAlphaF(c.alphaF() * 0.5);
        p.fillRect(rect(), c);
    }

private:
    struct Snapshot {
        QRect rect;   // in the host's coordinates
        QImage pixels;
        QPointer<QWindow> window; // the window that gives its frames; null for a screen grab
    };

    // Embedded windows that are shown inside the host and offer their frames.
    QList<QWindow*> frameSources() const
    {
        QList<QWindow*> sources;
        QWidget* host = parentWidget();
        const QWindow* hostWindow = host ? host->windowHandle() : nullptr;
        if (!hostWindow)
            return sources;
        for (QWindow* w : QGuiApplication::allWindows()) {
            if (w == windowHandle() || !w->isVisible() || !w->isExposed() || w->size().isEmpty()
                || w->metaObject()->indexOfMethod("grabDisplayFrame()") < 0)
                continue;
            const QWindow* top = w;
            while (top->parent())
                top = top->parent();
            if (top == hostWindow)
                sources << w;
        }
        return sources;
    }

    QRect hostRectOf(const QWindow* w) const
    {
        return QRect(parentWidget()->mapFromGlobal(w->mapToGlobal(QPoint(0, 0))), w->size());
    }

    // The screen's pixels of every shown window container of the host whose window does not offer its
    // frames; taken before the mask covers them.
    void grabEmbeddedWindowsFromScreen(QWidget* host)
    {
        QScreen* screen = host->screen();
        if (!screen || !host->isVisible())
            return;
        QList<QRect> offered;
        for (QWindow* w : frameSources())
            offered << hostRectOf(w);
        for (QWidget* w : host->findChildren<QWidget*>()) {
            if (!w->inherits("QWindowContainer") || !w->isVisible() || w->size().isEmpty())
                continue;
            const QRect local(w->mapTo(host, QPoint(0, 0)), w->size());
            bool covered = false;
            for (const QRect& r : qAsConst(offered))
                covered = covered || r.intersects(local);
            if (covered)
                continue;
            const QPoint global = host->mapToGlobal(local.topLeft());
            const QPixmap pixels = screen->grabWindow(0, global.x(), global.y(), local.width(), local.height());
            if (!pixels.isNull())
                m_snapshots.append({local, pixels.toImage(), nullptr});
        }
    }

    // New frames of the embedded windows, then a repaint of the whole mask (the widgets under it may
    // have changed), on top of any native sibling.
    void refresh()
    {
        QList<QWindow*> sources = frameSources();
        for (int i = m_snapshots.size() - 1; i >= 0; --i) {
            Snapshot& s = m_snapshots[i];
            if (!s.window)
                continue;
            if (!sources.contains(s.window.data())) {
                m_snapshots.removeAt(i); // hidden or gone: its place shows what the host paints there
                continue;
            }
            sources.removeOne(s.window.data());
            s.rect = hostRectOf(s.window);
            takeFrame(s);
        }
        for (QWindow* w : qAsConst(sources)) {
            Snapshot s{hostRectOf(w), QImage(), w};
            takeFrame(s);
            m_snapshots.append(s);
        }
        renderHost();
        if (QWindow* own = windowHandle())
            own->raise();
        update();
    }

    // The host's widgets as they paint now, without the mask: the mask shows them itself rather than
    // relying on what the shared backing store holds under it (stale where a native window sits).
    void renderHost()
    {
        QWidget* host = parentWidget();
        const qreal dpr = devicePixelRatioF();
        QImage image(size() * dpr, QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return;
        image.setDevicePixelRatio(dpr);
        image.fill(host->palette().color(QPalette::Window));
        QPainter painter(&image);
        renderTree(host, painter, QPoint());
        painter.end();
        m_host = image;
    }

    // Widget by widget, each clipped to its parent: render() alone leaves out native children.
    void renderTree(QWidget* widget, QPainter& painter, const QPoint& offset)
    {
        // Backgrounds only where the widget fills its own (as it paints on screen) and for the host.
        const bool background = widget == parentWidget() || widget->autoFillBackground();
        widget->render(&painter, offset, QRegion(),
                       background ? QWidget::RenderFlags(QWidget::DrawWindowBackground) : QWidget::RenderFlags());
        painter.save();
        painter.setClipRect(QRect(offset, widget->size()), Qt::IntersectClip);
        // Rendering may polish, create or delete children: walk a guarded copy of the list.
        QList<QPointer<QWidget>> children;
        for (QObject* child : widget->children())
            if (auto* w = qobject_cast<QWidget*>(child))
                children.append(w);
        for (const QPointer<QWidget>& w : qAsConst(children)) {
            if (w && w != this && !w->isWindow() && !w->isHidden())
                renderTree(w, painter, offset + w->pos());
        }
        painter.restore();
    }

    // A frame the window offers replaces the one shown; a null answer keeps it.
    static bool takeFrame(Snapshot& s)
    {
        QImage frame;
        if (!QMetaObject::invokeMethod(s.window.data(), "grabDisplayFrame", Qt::DirectConnection,
                                       Q_RETURN_ARG(QImage, frame))
            || frame.isNull())
            return !s.pixels.isNull();
        s.pixels = frame;
        return true;
    }

    bool m_light;
    bool m_refreshQueued = false;
    QImage m_host;
    QList<Snapshot> m_snapshots;
    QTimer m_refresh;
};

int standardButtonValue(const QByteArray& name)
{
    const QMetaObject& mo = QMessageBox::staticMetaObject;
    for (const char* enumName : {"StandardButton", "StandardButtons"}) {
        const int index = mo.indexOfEnumerator(enumName);
        if (index < 0)
            continue;
        bool ok = false;
        const int value = mo.enumerator(index).keyToValue(name.constData(), &ok);
        if (ok)
            return value;
    }
    return -1;
}

} // namespace

UxDialog::UxDialog(QWidget* parent)
    : UxFramelessWidget(parent, CloseButton)
{
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setResizable(false);
}

UxDialog::~UxDialog()
{
    hideMask();
    if (m_loop)
        m_loop->exit();
}

bool UxDialog::takeTestAnswer(int* answer)
{
    static QByteArray lastValue;
    static int next = 0;
    const QByteArray raw = qgetenv("TARSILON_TEST_DIALOG_ANSWER").trimmed();
    if (raw.isEmpty())
        return false;
    if (raw != lastValue) {
        lastValue = raw;
        next = 0;
    }
    const QList<QByteArray> answers = raw.split(',');
    const QByteArray token = answers.at(qMin(next, answers.size() - 1)).trimmed();
    ++next;
    bool ok = false;
    int value = token.toInt(&ok);
    if (!ok) {
        value = standardButtonValue(token);
        ok = value >= 0;
    }
    if (!ok)
        return false;
    if (answer)
        *answer = value;
    return true;
}

void UxDialog::setDisplayCheck(bool (*displayAnswers)())
{
    g_displayAnswers = displayAnswers;
}

int UxDialog::exec()
{
    if (m_loop)
        return -1;
    m_result = 0;
    m_resultSet = false;
    // A window made on a display that is gone fails inside the X libraries, and nobody could answer it.
    if (g_displayAnswers && !g_displayAnswers()) {
        m_result = m_closeResult;
        return m_result;
    }
    const Qt::WindowModality modality =
        (m_modality == 1 && parentWidget()) ? Qt::WindowModal : Qt::ApplicationModal;
    if (isVisible())
        hide();
    setWindowModality(modality);
    moveCenter();
    show();
    raise();

    int answer = 0;
    if (takeTestAnswer(&answer))
        QTimer::singleShot(0, this, [this, answer] { done(answer); });

    QPointer<UxDialog> guard(this);
    QEventLoop loop;
    m_loop = &loop;
    loop.exec(QEventLoop::DialogExec);
    if (!guard)
        return 0;
    m_loop = nullptr;
    const int result = m_result;
    if (testAttribute(Qt::WA_DeleteOnClose))
        deleteLater();
    return result;
}

int UxDialog::result() const
{
    return m_result;
}

void UxDialog::setResult(int result)
{
    m_result = result;
    m_resultSet = true;
}

void UxDialog::setMaskType(int maskType)
{
    m_maskType = maskType;
    if (isVisible()) {
        hideMask();
        showMask();
    }
}

int UxDialog::getMaskType() const
{
    return m_maskType;
}

void UxDialog::setModality(int modality)
{
    m_modality = modality;
    if (!isVisible() && modality != 0)
        setWindowModality(modality == 1 && parentWidget() ? Qt::WindowModal : Qt::ApplicationModal);
    else if (!isVisible())
        setWindowModality(Qt::NonModal);
}

int UxDialog::getModality() const
{
    return m_modality;
}

void UxDialog::setEscapeKeyEnabled(bool enabled)
{
    m_escapeEnabled = enabled;
}

bool UxDialog::getEscapeKeyEnabled() const
{
    return m_escapeEnabled;
}

void UxDialog::done(int result)
{
    setResult(result);
    hide();
    emit finished(result);
    if (result == 1)
        emit accepted();
    else if (result == 0)
        emit rejected();
}

void UxDialog::accept()
{
    done(1);
}

void UxDialog::reject()
{
    done(m_closeResult);
}

void UxDialog::setCloseResult(int result)
{
    m_closeResult = result;
}

bool UxDialog::activateDefaultButton()
{
    return false;
}

void UxDialog::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Cancel)) {
        if (m_escapeEnabled)
            reject();
        event->accept();
        return;
    }
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && event->modifiers() == Qt::NoModifier) {
        if (activateDefaultButton()) {
            event->accept();
            return;
        }
    }
    UxFramelessWidget::keyPressEvent(event);
}

void UxDialog::closeEvent(QCloseEvent* event)
{
    const bool wasOpen = isVisible() && !m_resultSet;
    event->accept();
    if (wasOpen) {
        setResult(m_closeResult);
        emit finished(m_result);
        emit rejected();
    }
}

void UxDialog::showEvent(QShowEvent* event)
{
    UxFramelessWidget::showEvent(event);
    if (!event->spontaneous())
        showMask();
}

void UxDialog::hideEvent(QHideEvent* event)
{
    UxFramelessWidget::hideEvent(event);
    if (event->spontaneous())
        return;
    hideMask();
    if (m_loop)
        m_loop->exit();
}

void UxDialog::showMask()
{
    if (m_maskType == NoMask || m_mask || !parentWidget())
        return;
    // A host not shown yet gets the mask with it when it shows.
    QWidget* host = parentWidget()->window();
    if (!host || host == this)
        return;
    m_mask = new DialogMask(host, m_maskType == LightMask);
}

void UxDialog::hideMask()
{
    if (m_mask)
        delete m_mask.data();
}

#include "UxWidgets/moc_UxDialog.cpp"
