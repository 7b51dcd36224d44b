// A message of the plug-in UI to a plug-in, sent as the event bytes of pluginEvent.
#pragma once

#include <QByteArray>
#include <QString>

struct MsgFromUi {
    QString id;
    QString name;
    QString location;
    QString key;
    QString value;  // "1" or "0" for a check box; empty for a button press
    QString action; // always empty

    // The JSON object with the keys "id", "name", "location", "key", "value", "action" in order.
    QString toString() const;
    // The JSON text's UTF-8 bytes, as pluginEvent carries them.
    QByteArray toEventBytes() const;
};
