// What the settings draft shows: the question before unsaved changes are left, and the save bar at
// the bottom of the settings page.
#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>

class DialogServices;
class OverlayDialogManager;
class QLabel;
class QPushButton;
class SettingsDraft;

namespace settings_texts {
inline constexpr char kConfirmTitle[] = "Ungespeicherte Einstellungen";
inline constexpr char kConfirmBody[] = "Aenderungen speichern oder verwerfen?";
inline constexpr char kBack[] = "Zurueck";
inline constexpr char kDiscard[] = "Verwerfen";
inline constexpr char kSave[] = "Speichern";
inline constexpr char kSaving[] = "Speichern ...";
inline constexpr char kIdle[] =
    "Einstellungen gespeichert. Dialoge fuer Kennwort, 2FA und Dienstaktionen gelten separat.";
inline constexpr char kUnsaved[] = " ungespeicherte Aenderungen";
inline constexpr char kSaved[] = "Einstellungen gespeichert.";
inline constexpr char kSaveFailed[] = "Speichern fehlgeschlagen";
inline constexpr char kConfirmTag[] = "settings-confirm-close";
} // namespace settings_texts

// True at once when nothing is staged; else asks "Zurueck" (false), "Verwerfen" (discard, true) or
// "Speichern" (true once saved, then `applySavedPreferences`; a failure shows in the dialog, which
// stays). A click outside does not close it; any other close answers false. The texts are fixed.
QCoro::Task<bool> settingsConfirmClose(SettingsDraft& draft, OverlayDialogManager& dialogs,
                                       std::function<void()> applySavedPreferences);

// Rebuilt on every change of the draft. UI thread only; the draft and the dialogs outlive it.
class SettingsSaveBar : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds kNoticeDuration{4000};

    struct Hooks {
        std::function<QCoro::Task<>()> updatePasswordModel; // the window's ServerModel; may be empty
        std::function<void()> rebuildPages;                 // the page makes its tab pages afresh
        std::function<void(const QString&, std::chrono::milliseconds)> notice; // a short notice
        std::function<void()> applySavedPreferences;
    };

    SettingsSaveBar(SettingsDraft& draft, OverlayDialogManager& dialogs, Hooks hooks,
                    QWidget* parent = nullptr);

    QLabel* text() const { return m_text; }
    QPushButton* discardButton() const { return m_discard; }
    QPushButton* saveButton() const { return m_save; }

    void discard();
    QCoro::Task<> save();

private:
    void refresh();

    SettingsDraft& m_draft;
    OverlayDialogManager& m_dialogs;
    Hooks m_hooks;
    QLabel* m_text;
    QPushButton* m_discard;
    QPushButton* m_save;
};
