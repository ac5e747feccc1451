#pragma once

#include <QByteArray>
#include <QSettings>
#include <QString>
#include <QTemporaryFile>

#include <memory>

namespace prefstore {

// Settings text parsed by Qt's INI reader from a private copy, so that no cached parse of an earlier file of
// the same name is ever used. Qt reads the copy back by name, so it is made only in a temporary base no other
// account can change (TemporaryBase::choose): never in a TMPDIR where another account could replace it first.
class ParsedIni
{
public:
    enum Result { Parsed, Malformed, SystemFailure };

    ParsedIni() = default;
    ~ParsedIni();
    ParsedIni(const ParsedIni&) = delete;
    ParsedIni& operator=(const ParsedIni&) = delete;

    // SystemFailure when the private copy cannot be written or read back (no descriptors, a full or no usable
    // temporary folder): that says nothing about the text.
    Result parse(const QByteArray& bytes, QString* reason);
    QSettings& settings() { return *m_settings; }

private:
    QTemporaryFile m_file;
    std::unique_ptr<QSettings> m_settings;
    QString m_base;     // the temporary base chosen, with the outermost folder made for it
    QString m_madeBase;
};

} // namespace prefstore
