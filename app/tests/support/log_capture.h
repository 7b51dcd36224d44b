// Collects the Qt log lines written while it exists (tests of one binary run one at a time).
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

class LogCapture {
public:
    LogCapture()
    {
        s_current = this;
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture()
    {
        qInstallMessageHandler(m_previous);
        s_current = nullptr;
    }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& lines() const { return m_lines; }
    bool contains(const QString& text) const
    {
        for (const QString& line : m_lines) {
            if (line.contains(text))
                return true;
        }
        return false;
    }
    int indexOf(const QString& text) const
    {
        for (int i = 0; i < m_lines.size(); ++i) {
            if (m_lines[i].contains(text))
                return i;
        }
        return -1;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& message)
    {
        if (s_current)
            s_current->m_lines << message;
    }

    static inline LogCapture* s_current = nullptr; // the capture installed now; tests only
    QtMessageHandler m_previous = nullptr;
    QStringList m_lines;
};
