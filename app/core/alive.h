#pragma once

// Whether the object that started an asynchronous flow still exists. Take one before the
// first co_await and test it after every co_await before touching the object:
//
//   const Alive alive(this);
//   co_await repository.save(...);
//   if (!alive) co_return;

#include <QObject>
#include <QPointer>

namespace corvane {

class Alive {
public:
    explicit Alive(const QObject* object) : object_(const_cast<QObject*>(object)) {}
    explicit operator bool() const { return !object_.isNull(); }

private:
    QPointer<QObject> object_;
};

}  // namespace corvane
