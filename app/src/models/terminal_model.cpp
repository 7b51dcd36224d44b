#include "models/terminal_model.h"

#include <QDebug>

int TerminalModel::getTerminalIdFromEvt(const Json& event)
{
    if (event.is_object() && event.contains("terminal_id")) {
        const Json& value = event.at("terminal_id");
        if (value.is_number_integer())
            return value.get<int>();
        if (value.is_string()) {
            bool ok = false;
            const int id = QString::fromStdString(value.get<std::string>()).toInt(&ok);
            if (ok)
                return id;
        }
    }
    qDebug().noquote() << "[TerminalModel] terminal_id is missing or not a number";
    return 0;
}
