/*
 * Parses settings bytes by writing them to a temporary file in a base chosen by TemporaryBase.
 * That copy is then opened with QSettings in INI format, and its status is mapped to Parsed,
 * Malformed or SystemFailure. The destructor drops the QSettings object before deleting the copy,
 * then releases any folder made for the base.
 */
#include "ParsedIni.h"

#include "os/TemporaryBase.h"

using tarsilon::os::TemporaryBase;

namespace prefstore {

ParsedIni::~ParsedIni()
{
    // The settings object is dropped before the file it reads from is removed.
    m_settings.reset();
    m_file.remove();
    TemporaryBase::releaseMade(m_base, m_madeBase);
}

ParsedIni::Result ParsedIni::parse(const QByteArray& bytes, QString* reason)
{
    const TemporaryBase::Choice base = TemporaryBase::choose(TemporaryBase::Request());
    if (!base.ok()) {
        *reason = QStringLiteral("no temporary folder: ") + base.refusals.join(QStringLiteral("; "));
        return SystemFailure;
    }
    m_base = base.path;
    // Holds the first folder made for the base, or empty if none was made.
    m_madeBase = base.made.value(0);
    m_file.setFileTemplate(base.path + QStringLiteral("/tarsilon-settings-XXXXXX.ini"));
    // A short write or a failed flush is a system failure, not malformed text.
    if (!m_file.open() || m_file.write(bytes) != bytes.size() || !m_file.flush()) {
        *reason = QStringLiteral("temporary copy: ") + m_file.errorString();
        return SystemFailure;
    }
    m_file.close();
    m_settings = std::make_unique<QSettings>(m_file.fileName(), QSettings::IniFormat);
    m_settings->setIniCodec("UTF-8");
    switch (m_settings->status()) {
    case QSettings::NoError:
        return Parsed;
    case QSettings::FormatError:
        return Malformed;
    // An access error falls through to the SystemFailure return below.
    case QSettings::AccessError:
        break;
    }
    *reason = QStringLiteral("temporary copy could not be read back");
    return SystemFailure;
}

} // namespace prefstore
