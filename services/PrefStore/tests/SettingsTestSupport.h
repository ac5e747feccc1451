#pragma once

#include "TestFiles.h"

#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QTextStream>

#include <memory>

namespace prefstore::test {

// INI text as the store hands it to a manager: a QSettings in INI format with the UTF-8 codec.
class IniSource
{
public:
    explicit IniSource(const QByteArray& text)
    {
        const QString path = m_dir.filePath(QStringLiteral("settings.ini"));
        tarsilon::test::writeFile(path, text);
        m_settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
        m_settings->setIniCodec("UTF-8");
    }
    QSettings& settings() { return *m_settings; }

private:
    QTemporaryDir m_dir;
    std::unique_ptr<QSettings> m_settings;
};

// A manager's block as appendToStream writes it.
template <typename Manager>
QString blockOf(const Manager& manager)
{
    QString text;
    QTextStream stream(&text);
    manager.appendToStream(stream);
    stream.flush();
    return text;
}

// A manager whose save requests are counted instead of written.
template <typename Manager>
struct CountedSaves
{
    int saves = 0;
    Manager manager{[this] { ++saves; return true; }};
};

template <typename Manager>
void load(Manager& manager, const QByteArray& text)
{
    IniSource source(text);
    manager.loadFromSettings(source.settings());
}

} // namespace prefstore::test
