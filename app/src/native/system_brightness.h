// Whether the desktop prefers a dark look: the desktop's colour-scheme setting where one is exposed,
// else the application palette's window colour.
#pragma once

#include <QObject>

#include <optional>

// One per window instance that follows the system; UI thread only. Emits changed() when the
// desktop's setting or the application palette changes.
class SystemBrightness : public QObject {
    Q_OBJECT
public:
    explicit SystemBrightness(QObject* parent = nullptr);

    bool isDark() const;

signals:
    void changed(bool dark);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QVariant& value);

private:
    static std::optional<bool> readDesktopSetting();

    std::optional<bool> m_desktopDark; // the desktop's answer; none when it exposes none
    bool m_last = false;
};
