// Reading the arguments of a call into JSON values; each record is freed once it is read, as the core
// owns what the application handed over.
#pragma once

#include "type_words.h"
#include "wire_value.h"

#include <string>

namespace standin {

Json takeText(wire_uint_8_list* list);      // "" for a null pointer
Json takeOptText(wire_uint_8_list* list);   // null for a null pointer
Json takeSessionId(wire_uint_8_list* list); // the UUID's text form
Json takeTextList(wire_StringList* list);
Json takeInt32List(wire_int_32_list* list);

template <TypeWord W> Json takeArg(NativeOf<W> native) {
    if constexpr (W == TypeWord::Text || W == TypeWord::Bytes)
        return takeText(native);
    else if constexpr (W == TypeWord::OptText)
        return takeOptText(native);
    else if constexpr (W == TypeWord::SessionId)
        return takeSessionId(native);
    else if constexpr (W == TypeWord::TextList)
        return takeTextList(native);
    else if constexpr (W == TypeWord::Int32List)
        return takeInt32List(native);
    else
        return Json(native);
}

} // namespace standin
