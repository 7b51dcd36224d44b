// A text controller that holds an ID in its display form.
#pragma once

#include "common/text_editing_controller.h"

// Writing text() directly is not formatted; callers that do so pass formatID themselves.
class IDTextEditingController : public TextEditingController {
    Q_OBJECT
public:
    using TextEditingController::TextEditingController;

    // trimID of the text.
    QString id() const;
    // Shows formatID of the id.
    void setId(const QString& id);
};
