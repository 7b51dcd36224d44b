// The error banner of the account lists: shown while there is an error text and no work running.
#pragma once

#include "common/observable.h"

#include <QWidget>

#include <functional>

class DialogServices;
class QLabel;

class ErrorBanner : public QWidget {
    Q_OBJECT
public:
    // The observables outlive the banner.
    ErrorBanner(DialogServices& services, std::function<void()> onClose, Observable<QString>& error,
                Observable<bool>& busy, QWidget* parent = nullptr);

    QLabel* textLabel() const { return m_text; }

private:
    void refresh();

    DialogServices& m_services;
    Observable<QString>& m_error;
    Observable<bool>& m_busy;
    QLabel* m_text = nullptr; // owned by this widget
};

ErrorBanner* buildErrorBanner(DialogServices& services, std::function<void()> onClose,
                              Observable<QString>& error, Observable<bool>& busy);
