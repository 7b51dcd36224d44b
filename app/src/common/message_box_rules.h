// What a message box's type word asks for (its buttons, icon and icon colour), the message-box
// translation of its text, and the web addresses inside that text. Pure functions.
#pragma once

#include <QList>
#include <QRgb>
#include <QString>

#include <functional>

enum class MsgBoxIcon { None, Cancel, Hourglass, Success, Shield, Info };

struct MsgBoxRules {
    bool insecureConnection = false; // the continue-or-disconnect dialog instead
    bool ok = false;
    bool cancel = false;
    bool close = false;
    bool okClosesConnection = false; // "OK" without a submit callback closes the connection
    MsgBoxIcon icon = MsgBoxIcon::None;
};

MsgBoxRules msgBoxRules(const QString& type);
MsgBoxIcon msgboxIconKind(const QString& type);
QRgb msgboxColor(const QString& type);

// The message-box translation: "Failed…: …" piece by piece, a leading "…_tip" word apart from
// the rest, else the whole text.
QString translateText(const QString& text, const std::function<QString(const QString&)>& translate);

// A text cut into plain runs and web addresses (an address runs up to the next white space).
struct TextSpan {
    QString text;
    bool link = false;
};
QList<TextSpan> splitLinks(const QString& text);
// The address a shown link opens: without a run of . , ; ! ? at its end.
QString linkTarget(const QString& shownLink);
// Only well-formed http and https addresses with a host are handed to the system.
bool isOpenableWebLink(const QString& link);
