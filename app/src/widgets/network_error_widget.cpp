/*
 * Builds a centred column with a translated tip, a retry button and a red error text that follows
 * an observable for as long as the label exists. The panel is returned without a parent, so the
 * caller has to place it or delete it.
 */
#include "widgets/network_error_widget.h"

#include "common/dialog_services.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

QWidget* netWorkErrorWidget(DialogServices& services, std::function<void()> refreshCurrentUser,
                            Observable<QString>& userError)
{
    auto* panel = new QWidget;
    auto* column = new QVBoxLayout(panel);
    column->addStretch();
    auto* tip = new QLabel(services.translate(QStringLiteral("network_error_tip")));
    tip->setObjectName(QStringLiteral("networkErrorTip"));
    tip->setAlignment(Qt::AlignCenter);
    tip->setWordWrap(true);
    column->addWidget(tip);
    column->addSpacing(16);
    auto* retry = new QPushButton(services.translate(QStringLiteral("Retry")));
    retry->setObjectName(QStringLiteral("Retry"));
    // An empty function is accepted: the click then does nothing.
    QObject::connect(retry, &QPushButton::clicked, retry, [refreshCurrentUser] {
        if (refreshCurrentUser)
            refreshCurrentUser();
    });
    column->addWidget(retry, 0, Qt::AlignHCenter);
    column->addSpacing(16);
    auto* error = new QLabel(userError.value());
    error->setObjectName(QStringLiteral("networkErrorText"));
    error->setTextInteractionFlags(Qt::TextSelectableByMouse);
    error->setAlignment(Qt::AlignCenter);
    error->setWordWrap(true);
    QFont font = error->font();
    font.setPointSizeF(11);
    error->setFont(font);
    error->setStyleSheet(QStringLiteral("color: red;"));
    // Nothing here ends the listening, so a new text may arrive after the label is gone. The
    // guarded pointer is null by then and the call does nothing.
    const QPointer<QLabel> shown(error);
    userError.listen([shown](const QString& text) {
        if (shown)
            shown->setText(text);
    });
    column->addWidget(error);
    column->addStretch();
    return panel;
}
