// Settings changes staged before they are written: one draft per window, saved as a whole with
// read-back verification and rolled back as a whole when a write fails.
#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <functional>
#include <stdexcept>
#include <utility>
#include <vector>

class DeferredRunner;

// A failure of the draft itself; its text, as shown, is "Bad state: " and the message.
class SettingsDraftError : public std::runtime_error {
public:
    explicit SettingsDraftError(const QString& message);
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// What a failed stage, save or core write shows the user.
QString settingsErrorText(const std::exception& error);

struct DraftEntry {
    using Read = std::function<QString()>;
    using Write = std::function<QCoro::Task<>(QString)>;

    QString original; // the live value when the key was first staged
    Read read;
    Write write;
    QString staged;
};

// UI thread only. Tells `changed` after every change of its entries or of `saving`.
class SettingsDraft : public QObject {
    Q_OBJECT
public:
    static constexpr int kVerifyReads = 20;
    static constexpr int kVerifyIntervalMs = 50;
    static constexpr char kSaving[] = "Speichern laeuft bereits.";
    static constexpr char kChangedMeanwhile[] =
        "Einstellungen wurden zwischenzeitlich geaendert. Bitte verwerfen und erneut bearbeiten.";
    static constexpr char kNotApplied[] = "Die Einstellung wurde nicht uebernommen.";
    static constexpr char kRollbackFailed[] =
        "Speichern und Ruecknahme fehlgeschlagen. Bitte die tatsaechlichen Einstellungen pruefen.";

    // `clock` (the window's) times the verification reads; a wait whose runner goes ends the save.
    explicit SettingsDraft(DeferredRunner& clock, QObject* parent = nullptr);

    // The staged text of `key`, else the live value.
    QString value(const QString& key, const std::function<QString()>& liveGetter) const;
    // Throws SettingsDraftError(kSaving) while saving.
    void stage(const QString& key, const QString& value, DraftEntry::Read read, DraftEntry::Write write);
    // Throws SettingsDraftError or the core's error; `saving` is off and told before it ends.
    QCoro::Task<> save();
    // Does nothing while saving.
    void discard();

    bool saving() const { return m_saving; }
    bool dirty() const { return !m_entries.empty(); }
    int count() const { return int(m_entries.size()); }
    // In first-staging order.
    const std::vector<std::pair<QString, DraftEntry>>& entries() const { return m_entries; }
    // The text of the last failed save; empty after a successful one.
    QString lastError() const { return m_lastError; }

signals:
    void changed();

private:
    QCoro::Task<> writeChecked(DraftEntry entry, QString value);
    QCoro::Task<> saveEntries();
    void setSaving(bool saving);

    DeferredRunner& m_clock;
    std::vector<std::pair<QString, DraftEntry>> m_entries;
    bool m_saving = false;
    QString m_lastError;
};
