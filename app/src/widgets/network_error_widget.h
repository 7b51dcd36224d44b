// The network error panel of the account lists: the tip, "Retry", and the user model's error.
#pragma once

#include "common/observable.h"

#include <QWidget>

#include <functional>

class DialogServices;

// `refreshCurrentUser` asks the global user model to fetch the user again; `userError` is its
// observable error text and outlives the panel.
QWidget* netWorkErrorWidget(DialogServices& services, std::function<void()> refreshCurrentUser,
                            Observable<QString>& userError);
