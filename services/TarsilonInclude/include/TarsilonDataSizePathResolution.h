#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <string>
#include <vector>

// Files as their folder, once, and their paths relative to it: hundreds of thousands of files in a deep
// folder cost their names only. Implicitly shared, so copies across threads and events are cheap and
// freeing one frees two blocks however many files it names. Values only; any thread.
class DataSizePathList
{
public:
    DataSizePathList() = default;

    // folder: UTF-8, absolute, ending in '/'; names: UTF-8 paths relative to it, each ended by '\0'
    // (count of them: count). Not checked here: the data adapter checks what a plug-in answers.
    DataSizePathList(QByteArray folder, QByteArray names, int count)
        : m_folder(std::move(folder)), m_names(std::move(names)), m_count(count)
    {
    }

    // Full UTF-8 paths as their longest common folder and the rest; a trailing '/' does not count. A
    // path that is not absolute gives an empty folder (and fails to be measured).
    static DataSizePathList fromPaths(const std::vector<std::string>& paths)
    {
        if (paths.empty())
            return {};
        std::size_t common = std::string::npos;
        const std::string& first = paths.front();
        for (const std::string& path : paths) {
            const std::size_t length = trimmedLength(path);
            std::size_t same = 0;
            const std::size_t limit = std::min({length, trimmedLength(first), common == std::string::npos ? length : common});
            while (same < limit && path[same] == first[same])
                ++same;
            // Back to just after a '/' that both share.
            while (same > 0 && path[same - 1] != '/')
                --same;
            common = same;
        }
        QByteArray names;
        for (const std::string& path : paths)
            names.append(path.data() + common, int(trimmedLength(path) - common)).append('\0');
        return DataSizePathList(QByteArray(first.data(), int(common)), names, int(paths.size()));
    }
    static DataSizePathList fromPaths(const QStringList& paths)
    {
        std::vector<std::string> utf8;
        for (const QString& path : paths)
            utf8.push_back(path.toStdString());
        return fromPaths(utf8);
    }

    const QByteArray& folder() const { return m_folder; }
    // The relative paths, each ended by '\0'.
    const QByteArray& names() const { return m_names; }
    int count() const { return m_count; }
    bool isEmpty() const { return m_count == 0; }

    // Calls visit(const char* name, int length) for each name in order.
    template <typename Visit>
    void forEachName(Visit visit) const
    {
        const char* at = m_names.constData();
        const char* end = at + m_names.size();
        while (at < end) {
            const int length = int(qstrnlen(at, uint(end - at)));
            visit(at, length);
            at += length + 1;
        }
    }

    // The full paths, decoded; a copy per file, for small lists and tests.
    QStringList toPaths() const
    {
        QStringList paths;
        forEachName([&](const char* name, int length) {
            paths << QString::fromUtf8(m_folder + QByteArray::fromRawData(name, length));
        });
        return paths;
    }

    // Same files in the same order, however they are split into folder and names.
    bool operator==(const DataSizePathList& o) const
    {
        return (m_folder == o.m_folder && m_names == o.m_names) || toPaths() == o.toPaths();
    }
    bool operator!=(const DataSizePathList& o) const { return !(*this == o); }

private:
    static std::size_t trimmedLength(const std::string& path)
    {
        std::size_t length = path.size();
        while (length > 1 && path[length - 1] == '/')
            --length;
        return length;
    }

    QByteArray m_folder;
    QByteArray m_names;
    int m_count = 0;
};

// The files that make up committed data, as its data plug-in names them: payload of
// ZornaEventType::DataSizePathResolved, registered as a metatype under "DataSizePathResolutionResult"
// by its sender and its receiver. `paths` is empty unless `succeeded`.
struct DataSizePathResolutionResult
{
    QString requestId;
    bool succeeded = false;
    DataSizePathList paths;

    bool operator==(const DataSizePathResolutionResult& o) const
    {
        return requestId == o.requestId && succeeded == o.succeeded && paths == o.paths;
    }
    bool operator!=(const DataSizePathResolutionResult& o) const { return !(*this == o); }
};

Q_DECLARE_METATYPE(DataSizePathResolutionResult)
