/*
 * While the object lives and XDG_RUNTIME_DIR was unset, it points that variable at a new folder
 * under `parent`. release unsets the variable and removes the folder tree, and the destructor
 * calls release.
 */
#include "os/QtStartRuntime.h"

#include "os/TreeRemoval.h"

#include <QFile>

#include <cstdlib>

namespace tarsilon::os {

QtStartRuntime::QtStartRuntime(const QString& parent)
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR") || parent.isEmpty())
        return;
    QByteArray folder = QFile::encodeName(parent) + "/TarsilonQtRuntime-XXXXXX";
    // mkdtemp fills in the XXXXXX in place and makes the folder with mode 0700.
    if (!::mkdtemp(folder.data()))
        return;
    m_folder = folder;
    qputenv("XDG_RUNTIME_DIR", m_folder);
}

QtStartRuntime::~QtStartRuntime()
{
    release();
}

QString QtStartRuntime::folder() const
{
    return QFile::decodeName(m_folder);
}

void QtStartRuntime::release()
{
    if (m_folder.isEmpty())
        return;
    qunsetenv("XDG_RUNTIME_DIR");
    (void)TreeRemoval::removeTree(QFile::decodeName(m_folder));
    m_folder.clear();
}

} // namespace tarsilon::os
