// The question before several tabs are closed: "Disconnect all devices?".
#pragma once

#include <QDialog>

#include <qcoro/qcorotask.h>

struct DesktopTabServices;
class QCheckBox;

// The dialog's content; owned by whoever shows it.
class CloseConfirmDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kMaxWidth = 500;
    static constexpr char kConfirmOptionKey[] = "enable-confirm-closing-tabs";

    explicit CloseConfirmDialog(DesktopTabServices& services, QWidget* parent = nullptr);

    QCheckBox* confirmBox() const { return m_confirm; }

private:
    QCheckBox* m_confirm = nullptr; // child
};

// True only when the user pressed OK; OK first stores the check box in "enable-confirm-closing-tabs".
// Throws what storing the option throws.
QCoro::Task<bool> closeConfirmDialog(DesktopTabServices& services);

// The presentation used when the window supplies none: the dialog modal to its window.
QCoro::Task<int> showDialogModal(QDialog* dialog);
