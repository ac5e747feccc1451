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

QtRuntimeFolder::QtRuntimeFolder(const QString& parent)
{
    const QByteArray inherited = qgetenv(kRuntimeVariable);
    if (!inherited.isEmpty() && inherited != qgetenv(kPrivateVariable))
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
