#pragma once

#include <QCoreApplication>
#include <QHash>
#include <QString>
#include <QTranslator>

namespace tarsilon::test {

// A translator from a fixed table of source texts, installed for its lifetime. With a context, only
// texts of that translation context are translated.
class TableTranslator : public QTranslator
{
public:
    explicit TableTranslator(QHash<QString, QString> table, QByteArray context = QByteArray())
        : m_table(std::move(table))
        , m_context(std::move(context))
    {
        QCoreApplication::installTranslator(this);
    }
    ~TableTranslator() override { QCoreApplication::removeTranslator(this); }

    bool isEmpty() const override { return false; }
    QString translate(const char* context, const char* source, const char*, int) const override
    {
        if (!m_context.isEmpty() && m_context != context)
            return QString();
        return m_table.value(QString::fromUtf8(source));
    }

private:
    QHash<QString, QString> m_table;
    QByteArray m_context;
};

} // namespace tarsilon::test
