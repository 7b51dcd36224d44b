// Three bars and a label that rate a password as it is typed.
#pragma once

#include "common/observable.h"
#include "common/password_strength.h"

#include <QWidget>

#include <memory>

class DialogServices;
class QLabel;

class PasswordStrengthIndicator : public QWidget {
    Q_OBJECT
public:
    // The observable must not be null, as the constructor listens to it at once. The services are
    // kept by reference and must outlive the widget.
    PasswordStrengthIndicator(DialogServices& services, std::shared_ptr<Observable<QString>> password,
                              double weakToMedium = 0.33, double mediumToStrong = 0.67,
                              QWidget* parent = nullptr);

    PasswordStrengthLevel level() const { return m_level; }
    // One colour for each bar, from left to right, for the current level.
    QList<QColor> barColours() const;
    QString label() const;

private:
    void redraw(const QString& password);

    DialogServices& m_services;
    std::shared_ptr<Observable<QString>> m_password;
    double m_weakToMedium;
    double m_mediumToStrong;
    // Changed only by redraw; level(), barColours() and label() all answer from it.
    PasswordStrengthLevel m_level = PasswordStrengthLevel::empty;
    QList<QWidget*> m_bars; // owned by this widget
    QLabel* m_label = nullptr;
};
