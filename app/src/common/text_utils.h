// Small text utilities shared by every page; none of them touches the core.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QString>

#include <chrono>
#include <functional>

// "512.00 B", "1.50 KB", "1.00 MB", "2.00 GB".
QString readableFileSize(double bytes);

// Whole seconds as hh:mm:ss; hours beyond 99 keep all their digits.
QString formatDurationToTime(std::chrono::milliseconds duration);

// Edges included.
bool isPointInRect(QPointF point, QRectF rect);

// The untranslated key of a connection's kind, e.g. "Relayed and encrypted connection".
QString connectionTextKey(bool secure, bool direct);
// The stream type as shown after the connection text: "Relay" reads "TCP".
QString connectionStreamSuffix(const QString& streamType);

// Texts starting "Failed to" are translated piece by piece between ": ".
QString translateWith(const QString& text, const std::function<QString(const QString&)>& translateWhole);

// A tool tip that shows `text` as it is: Qt renders a tip that looks like markup as rich text, so a
// text that is not ours (a peer's name, a fingerprint) goes in escaped, its line breaks kept.
QString plainToolTip(const QString& text);
