// The tab bar's new-connection button: brings the main window to the front.
#pragma once

struct DesktopTabServices;
class ActionIcon;
class QWidget;

ActionIcon* makeAddButton(DesktopTabServices& services, QWidget* parent = nullptr);
