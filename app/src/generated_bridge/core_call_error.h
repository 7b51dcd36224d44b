// The error a failing core call raises to its caller.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <exception>

// `code` is the core's own code, or "EXECUTE_SYNC" (the core reported failure of a sync call) or
// "EXECUTE_SYNC_ABORT" (a sync call or the reading of its result broke inside the application).
struct CoreCallError : std::exception {
    CoreCallError(QString code, QString message, QVariant details = {});

    QString code;
    QString message;
    QVariant details;

    // "code, message, details"
    QString toString() const;
    const char* what() const noexcept override;

private:
    QByteArray m_what;
};
