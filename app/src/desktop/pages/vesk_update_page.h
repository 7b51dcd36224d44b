// The maker's update page: so far only its frame, holding the home page's callbacks.
#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>

class VeskUpdatePage : public QWidget {
    Q_OBJECT
public:
    using TextCall = std::function<QCoro::Task<QString>(QString argument)>;
    using Query = std::function<QCoro::Task<QString>()>;

    // In this order: verify, prepare, installation status, start (may be empty), exit, update result.
    struct Callbacks {
        TextCall verify;
        TextCall prepare;
        Query installationStatus;
        TextCall start;
        std::function<QCoro::Task<>()> exit;
        Query updateResult;
    };

    explicit VeskUpdatePage(Callbacks callbacks, QWidget* parent = nullptr);

    const Callbacks& callbacks() const { return m_callbacks; }

private:
    Callbacks m_callbacks;
};
