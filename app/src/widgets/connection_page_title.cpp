/*
 * Builds a row with a title that gives up font size before it is cut off, and a half-transparent
 * help icon whose tooltip explains the input. The title takes all spare width, so resizing the row
 * is what drives the font choice.
 */
#include "widgets/connection_page_title.h"

#include "common/app_assets.h"
#include "common/svg_color.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>

namespace {

// One line that shrinks from 16 down to size 12 when it does not fit.
class ShrinkingLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    // Takes the largest size that fits, and 12 even if it does not. If the text needs 150 px at 16
    // and 141 px at 15, a width of 145 gives 15.
    void resizeEvent(QResizeEvent* event) override
    {
        QFont f = font();
        for (int size = 16; size >= 12; --size) {
            f.setPixelSize(size);
            if (QFontMetrics(f).horizontalAdvance(text()) <= event->size().width() || size == 12)
                break;
        }
        setFont(f);
        QLabel::resizeEvent(event);
    }
    // A minimum width of 0 lets the layout squeeze the label below its text width, without which
    // the font would not need to shrink.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }
};

} // namespace

QWidget* getConnectionPageTitle(const std::function<QString(const QString&)>& translate, QWidget* parent)
{
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* title = new ShrinkingLabel(translate(QStringLiteral("Control Remote Desktop")), row);
    title->setObjectName(QStringLiteral("connectionTitle"));
    QFont f = title->font();
    f.setPixelSize(16);
    title->setFont(f);
    layout->addWidget(title, 1);
    auto* help = new QLabel(row);
    help->setObjectName(QStringLiteral("connectionHelp"));
    QColor colour = row->palette().color(QPalette::WindowText);
    colour.setAlphaF(0.5);
    help->setPixmap(renderSvg(assetPath(QStringLiteral("assets/icons/peers/help.svg")), QSize(16, 16),
                              SvgColorFilter{colour}));
    help->setToolTip(translate(QStringLiteral("id_input_tip")));
    help->setToolTipDuration(-1);
    layout->addWidget(help);
    return row;
}
