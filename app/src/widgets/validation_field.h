// A dialog field whose input can be complete (ready to submit) or not.
#pragma once

#include <QWidget>

class ValidationField : public QWidget {
    Q_OBJECT
public:
    using QWidget::QWidget;
    virtual bool isReady() const = 0;
};
