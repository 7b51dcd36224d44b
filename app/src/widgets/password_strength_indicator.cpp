/*
 * Rates a password each time its observable changes and shows the result as three coloured bars
 * and a word. The constructor builds the row, starts listening and draws the current text once.
 * From then on each change goes through redraw, which stores the level first, because both the
 * colours and the label are read from it.
 */
#include "widgets/password_strength_indicator.h"

#include "common/dialog_services.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>

namespace {

constexpr int kBarHeight = 8;
constexpr int kLabelGap = 8;
const QColor kGrey = QColor::fromRgba(0xFF9E9E9E);
const QColor kYellow = QColor::fromRgba(0xFFFFEB3B);
const QColor kBlue = QColor::fromRgba(0xFF2196F3);
const QColor kGreen = QColor::fromRgba(0xFF4CAF50);

} // namespace

PasswordStrengthIndicator::PasswordStrengthIndicator(DialogServices& services,
                                                     std::shared_ptr<Observable<QString>> password,
                                                     double weakToMedium, double mediumToStrong,
                                                     QWidget* parent)
    : QWidget(parent), m_services(services), m_password(std::move(password)), m_weakToMedium(weakToMedium),
      m_mediumToStrong(mediumToStrong)
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(2);
    for (int i = 0; i < 3; ++i) {
        auto* bar = new QWidget;
        bar->setFixedHeight(kBarHeight);
        bar->setAttribute(Qt::WA_StyledBackground);
        // Equal stretch gives the three bars the same width, while the label takes only what it
        // needs.
        row->addWidget(bar, 1);
        m_bars.append(bar);
    }
    m_label = new QLabel;
    m_label->setObjectName(QStringLiteral("strengthLabel"));
    row->addWidget(m_label);
    // The observable is shared and may live longer than this widget, so the listener checks that
    // the widget still exists.
    const QPointer<PasswordStrengthIndicator> self(this);
    m_password->listen([self](const QString& text) {
        if (self)
            self->redraw(text);
    });
    redraw(m_password->value());
}

QList<QColor> PasswordStrengthIndicator::barColours() const
{
    // Each list needs one colour for each bar, since redraw uses the bar's index to pick from it.
    // Strong leaves the switch and is answered by the last return.
    switch (m_level) {
    case PasswordStrengthLevel::empty:
        return {kGrey, kGrey, kGrey};
    case PasswordStrengthLevel::weak:
        return {kYellow, kGrey, kGrey};
    case PasswordStrengthLevel::medium:
        return {kBlue, kBlue, kGrey};
    case PasswordStrengthLevel::strong:
        break;
    }
    return {kGreen, kGreen, kGreen};
}

QString PasswordStrengthIndicator::label() const
{
    switch (m_level) {
    case PasswordStrengthLevel::empty:
        return {};
    case PasswordStrengthLevel::weak:
        return m_services.translate(QStringLiteral("Weak"));
    case PasswordStrengthLevel::medium:
        return m_services.translate(QStringLiteral("Medium"));
    case PasswordStrengthLevel::strong:
        break;
    }
    return m_services.translate(QStringLiteral("Strong"));
}

void PasswordStrengthIndicator::redraw(const QString& password)
{
    // An empty text is given strength 0 without being rated.
    const double strength = password.isEmpty() ? 0 : passwordStrength(password);
    m_level = passwordStrengthLevel(password, strength, m_weakToMedium, m_mediumToStrong);
    const QList<QColor> colours = barColours();
    // The colour name has the form #rrggbb, so kGrey becomes "#9e9e9e". The alpha is dropped,
    // which loses nothing as these colours are opaque.
    for (int i = 0; i < m_bars.size(); ++i)
        m_bars[i]->setStyleSheet(QStringLiteral("background: %1;").arg(colours[i].name()));
    m_label->setText(label());
    // The gap is part of the label's own margin, so it goes together with the word when the
    // password is empty.
    m_label->setContentsMargins(m_level == PasswordStrengthLevel::empty ? 0 : kLabelGap, 0, 0, 0);
    m_label->setVisible(m_level != PasswordStrengthLevel::empty);
}
