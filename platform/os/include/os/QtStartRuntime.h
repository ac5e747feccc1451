#pragma once

#include <QByteArray>
#include <QString>

namespace tarsilon::os {

// Qt's platform start looks into the user's runtime folder; where XDG_RUNTIME_DIR is unset or empty it makes
// "runtime-<user>" in the temporary folder and leaves it there for good (in the setup's cache fallback too,
// which then never goes). While an object of this class is held, such a start gets a private folder of its
// own instead: made in `parent` (mode 0700, under a name no other account can take first) and named by
// XDG_RUNTIME_DIR. release(), or the destructor, removes the folder and unsets the variable again, so that
// nothing started afterwards inherits it. Nothing is done when XDG_RUNTIME_DIR is set, `parent` is empty or
// the folder cannot be made. Changes the environment: the main thread only, before other threads run.
class QtStartRuntime
{
public:
    explicit QtStartRuntime(const QString& parent);
    ~QtStartRuntime();
    QtStartRuntime(const QtStartRuntime&) = delete;
    QtStartRuntime& operator=(const QtStartRuntime&) = delete;

    // The folder made, empty when none was.
    QString folder() const;
    // Removes the folder, if one was made, and unsets XDG_RUNTIME_DIR; later calls do nothing.
    void release();

private:
    QByteArray m_folder;
};

} // namespace tarsilon::os
