#include "os/QtRuntimeFolder.h"

#include "os/TreeRemoval.h"

#include <QFile>

#include <cstdlib>

namespace tarsilon::os {

namespace {

const char kRuntimeVariable[] = "XDG_RUNTIME_DIR";
// Names the private folder a parent process made, which XDG_RUNTIME_DIR then names too.
const char kPrivateVariable[] = "TARSILON_PRIVATE_RUNTIME";

} // namespace

bool QtRuntimeFolder::inEnvironment()
{
    const QByteArray runtime = qgetenv(kRuntimeVariable);
    return !runtime.isEmpty() && runtime == qgetenv(kPrivateVariable);
}

void QtRuntimeFolder::removeFrom(QProcessEnvironment* environment)
{
    const QString runtime = environment->value(QLatin1String(kRuntimeVariable));
    if (runtime.isEmpty() || runtime != environment->value(QLatin1String(kPrivateVariable)))
        return;
    environment->remove(QLatin1String(kRuntimeVariable));
    environment->remove(QLatin1String(kPrivateVariable));
}

QtRuntimeFolder::QtRuntimeFolder(const QString& parent)
{
    if (!qEnvironmentVariableIsEmpty(kRuntimeVariable) && !inEnvironment())
        return;
    qunsetenv(kPrivateVariable);
    qunsetenv(kRuntimeVariable);
    if (parent.isEmpty())
        return;
    QByteArray folder = QFile::encodeName(parent) + "/TarsilonQtRuntime-XXXXXX";
    if (!::mkdtemp(folder.data()))
        return;
    m_folder = folder;
    qputenv(kRuntimeVariable, m_folder);
    qputenv(kPrivateVariable, m_folder);
}

QtRuntimeFolder::~QtRuntimeFolder()
{
    release();
}

QString QtRuntimeFolder::folder() const
{
    return QFile::decodeName(m_folder);
}

void QtRuntimeFolder::release()
{
    if (m_folder.isEmpty())
        return;
    qunsetenv(kRuntimeVariable);
    qunsetenv(kPrivateVariable);
    (void)TreeRemoval::removeTree(QFile::decodeName(m_folder));
    m_folder.clear();
}

} // namespace tarsilon::os
