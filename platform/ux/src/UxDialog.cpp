#include <UxWidgets/UxDialog.h>
#include <UxWidgets/UxTheme.h>

#include <QCloseEvent>
#include <QEventLoop>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMetaEnum>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

namespace {

// Dims the parent window while a dialog with a mask is open. It is a native child window of its own, so
// that it also covers native siblings (a render window embedded in the host) that plain widgets cannot
// cover; what those showed when the mask opened is painted dimmed in their place, since the shared
// backing store holds nothing of them.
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
        setGeometry(host->rect());
        grabEmbeddedWindows(host);
        host->installEventFilter(this);
        raise();
        show();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parentWidget() && event->type() == QEvent::Resize)
            setGeometry(parentWidget()->rect());
        return false;
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        for (const Snapshot& s : qAsConst(m_snapshots))
            p.drawPixmap(s.rect, s.pixels);
        QColor c = UxTheme::getInstance()->getCurrentModeSystemColor(UxTheme::SmokeFillColor);
        if (m_light)
            c.setAlphaF(c.alphaF() * 0.5);
        p.fillRect(rect(), c);
    }

private:
    struct Snapshot {
        QRect rect;   // in the host's coordinates
        QPixmap pixels;
    };

    // The screen's pixels of every shown window container of the host.
    void grabEmbeddedWindows(QWidget* host)
    {
        QScreen* screen = host->screen();
        if (!screen)
            return;
        for (QWidget* w : host->findChildren<QWidget*>()) {
            if (!w->inherits("QWindowContainer") || !w->isVisible() || w->size().isEmpty())
                continue;
            const QRect local(w->mapTo(host, QPoint(0, 0)), w->size());
            const QPoint global = host->mapToGlobal(local.topLeft());
            const QPixmap pixels = screen->grabWindow(0, global.x(), global.y(), local.width(), local.height());
            if (!pixels.isNull())
                m_snapshots.append({local, pixels});
        }
    }

    bool m_light;
    QList<Snapshot> m_snapshots;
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

int UxDialog::exec()
{
    if (m_loop)
        return -1;
    m_result = 0;
    m_resultSet = false;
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
    QWidget* host = parentWidget()->window();
    if (!host || !host->isVisible() || host == this)
        return;
    m_mask = new DialogMask(host, m_maskType == LightMask);
}

void UxDialog::hideMask()
{
    if (m_mask)
        delete m_mask.data();
}

#include "UxWidgets/moc_UxDialog.cpp"
