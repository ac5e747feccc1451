#pragma once

#include <QMutex>
#include <QMutexLocker>
#include <QStringList>
#include <QtGlobal>

// Collects the Qt log messages written while it exists, from any thread.
class MessageCapture {
public:
    struct Line {
        QtMsgType type;
        QString text;
    };

    MessageCapture()
    {
        QMutexLocker lock(&mutex());
        current() = this;
        previous = qInstallMessageHandler(&MessageCapture::handler);
    }
    ~MessageCapture()
    {
        qInstallMessageHandler(previous);
        QMutexLocker lock(&mutex());
        current() = nullptr;
    }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    QList<Line> lines() const
    {
        QMutexLocker lock(&mutex());
        return captured;
    }
    QStringList texts(QtMsgType type) const
    {
        QStringList out;
        for (const Line& l : lines())
            if (l.type == type)
                out << l.text;
        return out;
    }
    // Messages of the given type that contain the fragment.
    int count(QtMsgType type, const QString& fragment) const
    {
        int n = 0;
        for (const Line& l : lines())
            n += (l.type == type && l.text.contains(fragment)) ? 1 : 0;
        return n;
    }
    void clear()
    {
        QMutexLocker lock(&mutex());
        captured.clear();
    }

private:
    static QMutex& mutex()
    {
        static QMutex m;
        return m;
    }
    static MessageCapture*& current()
    {
        static MessageCapture* c = nullptr;
        return c;
    }
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        QMutexLocker lock(&mutex());
        if (current())
            current()->captured.append(Line{type, text});
    }

    QtMessageHandler previous = nullptr;
    QList<Line> captured;
};
