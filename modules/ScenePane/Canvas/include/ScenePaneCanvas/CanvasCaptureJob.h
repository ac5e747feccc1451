#pragma once
// The thumbnail capture job: one worker thread per parent object that runs a capture routine once,
// bounded by a deadline and a cancel flag, and hands image and error text to a callback on the GUI
// thread (exactly once, unless cancelled). The parent holds only a handle child carrying the pending
// name; the thread itself is never owned by the parent, so a parent destroyed while the routine runs
// cancels the job without waiting, and the job deletes itself when its routine returns.

#include <QDeadlineTimer>
#include <QImage>
#include <QString>

#include <atomic>
#include <functional>

class QObject;

struct CaptureJobResult
{
    QImage image;
    QString error;
};

using CaptureRoutine = std::function<CaptureJobResult(const QDeadlineTimer& deadline, const std::atomic_bool& cancel)>;
using CaptureCallback = std::function<void(const QImage& image, const QString& error)>;

// Object name of the pending job under its parent.
inline constexpr const char* kCaptureJobObjectName = "_thumbnailWgcCaptureJob";

// Nothing for a null parent or an empty callback. A Forever or expired deadline answers
// "InvalidOrExpiredCaptureDeadline" at once, a pending job "CaptureAlreadyPending"; else the job starts.
void startWgcCaptureJob(QObject* parent, const QDeadlineTimer& deadline, CaptureRoutine routine, CaptureCallback callback);
// Drops the pending job's callback, flags it cancelled and frees the name; does not wait. Destroying
// the parent does the same.
void cancelWgcCaptureJob(QObject* parent);

// The routines' check between stages: true while neither cancelled nor past the deadline; otherwise
// `error` becomes "<stage>: cancelled" or "<stage>: timed out".
bool captureContinues(const char* stage, const QDeadlineTimer& deadline, const std::atomic_bool& cancel, QString& error);

// A 32-bit image whose pixels lie in memory advised for huge pages, so that a fresh frame-sized buffer
// costs a few page faults rather than one per 4 KiB; a plain QImage when small or when that fails.
QImage frameSizedImage(const QSize& size, QImage::Format format);

// An RGBA8888 frame as an opaque RGB32 image of the same size (alpha 0xFF); null for a null frame.
QImage opaqueRgb32FromRgba(const QImage& rgba);
