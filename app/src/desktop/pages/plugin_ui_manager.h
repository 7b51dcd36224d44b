// The entries plug-ins register for the home page.
#pragma once

#include <QString>
#include <QStringList>

// One per window, owned by the plug-in framework's side; UI thread only. A second registration of
// a title keeps its place.
class PluginUiManager {
public:
    void onRegisterUiEntry(const QString& title)
    {
        if (!m_titles.contains(title))
            m_titles.append(title);
    }
    // In order of registration.
    const QStringList& entries() const { return m_titles; }

private:
    QStringList m_titles;
};
