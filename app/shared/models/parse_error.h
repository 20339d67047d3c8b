#pragma once

#include <QString>

#include <stdexcept>

// A backend row that does not have the shape its record needs. The whole load
// that contained the row fails with it.
class ParseError : public std::runtime_error {
public:
    ParseError(const QString& record, const QString& field, const QString& problem);

    QString record() const { return m_record; }
    QString field() const { return m_field; }  // the JSON key
    QString message() const { return QString::fromUtf8(what()); }

private:
    QString m_record;
    QString m_field;
};
