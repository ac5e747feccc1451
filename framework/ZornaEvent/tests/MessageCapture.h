/*
 * Redirects Qt's message output into a list while a MessageCapture object lives, so tests can
 * check the warnings the bus prints. The constructor records the object in a static pointer and
 * installs a static handler. That handler may run on any logging thread and appends under one
 * shared mutex. The destructor restores the previous handler and clears the pointer. Only one
 * capture is current: a nested one takes over, and once it is destroyed no capture receives
 * anything.
 */
#pragma once

#include <mutex>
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
        std::lock_guard<std::mutex> lock(mutex());
        current() = this;
        previous = qInstallMessageHandler(&MessageCapture::handler);
    }
    ~MessageCapture()
    {
        qInstallMessageHandler(previous);
        std::lock_guard<std::mutex> lock(mutex());
        current() = nullptr;
    }
    MessageCapture(const MessageCapture&) = delete;
    MessageCapture& operator=(const MessageCapture&) = delete;

    QList<Line> lines() const
    {
        std::lock_guard<std::mutex> lock(mutex());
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
        std::lock_guard<std::mutex> lock(mutex());
        captured.clear();
    }

private:
    static std::mutex& mutex()
    {
        static std::mutex m;
        return m;
    }
    static MessageCapture*& current()
    {
        static MessageCapture* c = nullptr;
        return c;
    }
    // A message arriving while no capture is current is dropped, not passed on to the previous
    // handler.
    static void handler(QtMsgType type, const QMessageLogContext&, const QString& text)
    {
        std::lock_guard<std::mutex> lock(mutex());
        if (current())
            current()->captured.append(Line{type, text});
    }

    QtMessageHandler previous = nullptr;
    QList<Line> captured;
};
