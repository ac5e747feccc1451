#pragma once

#include <QString>
#include <QtGlobal>

// The process's Qt message handler: warnings, critical and fatal messages of every component go as
// key=value records into per-process log files (parts of at most 5 MiB) in the application log folder,
// which is pruned before every new part. Debug and info messages are dropped. When the log file cannot
// be written, records go to standard error instead.

// Installs the handler and opens the first part; returns whether file logging is available. A second
// call only returns the current availability.
bool installApplicationLogger();

// Writes the end record, closes the file and puts the previous handler back. Does nothing when the
// logger is not installed.
void shutdownApplicationLogger();

// The handler itself (installed by installApplicationLogger).
void applicationLogMessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message);
