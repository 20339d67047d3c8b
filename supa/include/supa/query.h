#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <QCoro/QCoroTask>

#include <optional>

namespace supa {

class Client;

// Conditions for or-/and-expressions (`QueryBuilder::or_`). Each returns one
// condition text with its value quoted where the grammar needs it, so commas,
// dots, parentheses, quotes and backslashes typed by a user stay literal.
namespace Filter {
QString quote(const QString &value); // a value inside a list or logic tree
QString eq(const QString &column, const QVariant &value);
QString neq(const QString &column, const QVariant &value);
QString gt(const QString &column, const QVariant &value);
QString gte(const QString &column, const QVariant &value);
QString lt(const QString &column, const QVariant &value);
QString lte(const QString &column, const QVariant &value);
QString like(const QString &column, const QString &pattern);
QString ilike(const QString &column, const QString &pattern);
QString isNull(const QString &column);
QString notNull(const QString &column);
QString in(const QString &column, const QVariantList &values);
QString not_(const QString &condition); // "col.op.v" -> "col.not.op.v"
QString and_(const QStringList &conditions);
QString or_(const QStringList &conditions);
// User text made literal inside a like/ilike pattern: backslash, '%' and '_'
// escaped with a backslash (LIKE's escape character). '*' cannot be escaped:
// the server reads every '*' as '%'.
QString escapeLike(const QString &text);
// Value text as PostgREST reads it: null, true/false, numbers, strings as they are.
QString valueText(const QVariant &value);
} // namespace Filter

enum class Order { Ascending, Descending };
enum class Nulls { Default, First, Last };
enum class Count { None, Exact, Planned, Estimated };

struct QueryResult
{
    QJsonValue data;              // array, object (single), or null
    std::optional<qint64> count;  // with count(): the total after '/' in Content-Range
    int status = 0;
};

// A PostgREST request under construction: `client.from("items").select(...).eq(...)`.
// A value type; execute() copies it, so the builder may go out of scope while the
// call runs.
class QueryBuilder
{
public:
    QueryBuilder(Client *client, QString relation, bool rpc = false, QJsonValue rpcArgs = {});

    // Columns to read (or, after a write, to select back). Whitespace outside
    // double quotes is dropped.
    QueryBuilder &select(const QString &columns = QStringLiteral("*"));

    QueryBuilder &eq(const QString &column, const QVariant &value);
    QueryBuilder &neq(const QString &column, const QVariant &value);
    QueryBuilder &gt(const QString &column, const QVariant &value);
    QueryBuilder &gte(const QString &column, const QVariant &value);
    QueryBuilder &lt(const QString &column, const QVariant &value);
    QueryBuilder &lte(const QString &column, const QVariant &value);
    QueryBuilder &like(const QString &column, const QString &pattern);
    QueryBuilder &ilike(const QString &column, const QString &pattern);
    QueryBuilder &isNull(const QString &column);
    QueryBuilder &notNull(const QString &column);
    // `is` with null, true or false.
    QueryBuilder &is(const QString &column, const QVariant &value);
    QueryBuilder &in(const QString &column, const QVariantList &values);
    QueryBuilder &in(const QString &column, const QStringList &values);
    // or=(c1,c2,...) from Filter:: conditions; on an embedded table when given.
    QueryBuilder &or_(const QStringList &conditions, const QString &referencedTable = {});
    // A raw filter `column=op.value` (value taken verbatim).
    QueryBuilder &filter(const QString &column, const QString &op, const QString &value);

    QueryBuilder &order(const QString &column, Order direction = Order::Ascending,
                        Nulls nulls = Nulls::Default, const QString &referencedTable = {});
    QueryBuilder &limit(int count, const QString &referencedTable = {});
    // Rows from..to inclusive (offset=from, limit=to-from+1).
    QueryBuilder &range(int from, int to);
    // Exactly one row: an error (406 PGRST116) when none or many.
    QueryBuilder &single();
    // At most one row: null when none, an error when many.
    QueryBuilder &maybeSingle();
    QueryBuilder &count(Count mode = Count::Exact);

    QueryBuilder &insert(const QJsonValue &rows);
    QueryBuilder &update(const QJsonObject &values);
    // Insert or, on a conflict on `onConflict` (default: primary key), merge.
    QueryBuilder &upsert(const QJsonValue &rows, const QString &onConflict = {},
                         bool ignoreDuplicates = false);
    QueryBuilder &remove();

    // Runs the request: the decoded JSON (array; object with single(); null for
    // maybeSingle() with no row, for writes without select() and for void procedures).
    // Throws BackendError or NetworkError.
    QCoro::Task<QJsonValue> execute() const;
    QCoro::Task<QueryResult> executeWithCount() const;

private:
    static QCoro::Task<QueryResult> run(QueryBuilder builder);
    QueryBuilder &addParam(const QString &key, const QString &value);

    enum class Write { None, Insert, Update, Upsert, Delete };
    Client *m_client;
    QString m_relation;
    bool m_rpc = false;
    QJsonValue m_body;
    Write m_write = Write::None;
    bool m_selected = false;
    bool m_single = false;
    bool m_maybeSingle = false;
    bool m_ignoreDuplicates = false;
    Count m_count = Count::None;
    QList<QPair<QString, QString>> m_params;
};

} // namespace supa
