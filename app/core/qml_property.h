#pragma once

#include <utility>

namespace corvane {

// The body of a QML property setter: stores `value` and emits `changed` only when it differs.
template <typename Object, typename Field, typename Value>
void assignProperty(Object* object, Field& field, Value&& value, void (Object::*changed)()) {
    if (field == value)
        return;
    field = std::forward<Value>(value);
    (object->*changed)();
}

}  // namespace corvane
