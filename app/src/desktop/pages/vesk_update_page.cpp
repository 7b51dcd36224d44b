/*
 * Puts a title above empty space and stores the callbacks for later readers, calling none of them
 * itself.
 */
#include "desktop/pages/vesk_update_page.h"

#include <QLabel>
#include <QVBoxLayout>

VeskUpdatePage::VeskUpdatePage(Callbacks callbacks, QWidget* parent)
    : QWidget(parent), m_callbacks(std::move(callbacks))
{
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel(QStringLiteral("Update"), this));
    column->addStretch(1);
}
