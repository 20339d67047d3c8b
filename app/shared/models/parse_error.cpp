/*
 * Composes the UTF-8 what() text, which message() decodes, and keeps record and key separately.
 */
#include "shared/models/parse_error.h"

ParseError::ParseError(const QString& record, const QString& field, const QString& problem)
    : std::runtime_error(QStringLiteral("%1: field \"%2\" %3").arg(record, field, problem).toStdString())
    , m_record(record)
    , m_field(field)
{
}
