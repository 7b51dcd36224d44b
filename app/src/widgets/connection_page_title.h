// The title row of the connection page's ID box: the title, shrinking to size 12, and a help icon.
#pragma once

#include <functional>

#include <QString>

class QWidget;

QWidget* getConnectionPageTitle(const std::function<QString(const QString&)>& translate,
                                QWidget* parent = nullptr);
