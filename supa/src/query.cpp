/*
 * Builds PostgREST requests from chained calls and runs them as coroutines. The Filter functions
 * turn values and conditions into query text, while the builder methods append to one ordered
 * parameter list or set the write mode, body and flags, and send nothing themselves. Sending
 * happens in run(), which works on its own copy of the builder: it encodes the parameters, picks
 * method and headers, repeats the request where that is harmless, and ends in a QueryResult or a
 * thrown BackendError. Filters pile up, whereas a later select() or write call replaces the
 * earlier one.
 */
#include "supa/query.h"

#include "supa/client.h"
#include "supa/errors.h"
#include "supa/json.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QUuid>

#include <QCoro/QCoroTimer>

#include <algorithm>
#include <chrono>
#include <optional>

namespace supa {

namespace {

// Counts the repeats after the first send, so a request goes out at most four times.
constexpr int kMaxRetries = 3;
constexpr std::chrono::milliseconds kFirstBackoff{150};
// Caps what the server asks for: a Retry-After of 30 still waits two seconds.
constexpr std::chrono::milliseconds kLongestWait{2000};

// A request the server may see twice with the same outcome: a read, or a procedure call
// carrying the client's request id (the procedures answer a repeated id with the first
// result). Plain writes are never sent again.
bool safeToRepeat(const Request &req, bool rpc, const QJsonValue &args)
{
    if (req.method == "GET" || req.method == "HEAD")
        return true;
    // An array of arguments has no named keys, so it cannot carry a request id and goes out once.
    if (!rpc || !args.isObject())
        return false;
    const QJsonObject o = args.toObject();
    // Either key will do, but its value must be a non-empty string; a number or null does not
    // count as an id.
    for (const char *key : {"p_client_request_id", "p_request_id"}) {
        const QJsonValue v = o.value(QLatin1String(key));
        if (v.isString() && !v.toString().isEmpty())
            return true;
    }
    return false;
}

// How long to wait before sending again, or nullopt when the answer is final. Deadlocks and
// serialization failures rolled the whole transaction back; a 503 says the server is away
// for a moment and usually says for how long.
std::optional<std::chrono::milliseconds> retryDelay(const Response &resp, int retry)
{
    // `retry` starts at 0, so the waits are 150, 300 and 600 ms.
    const std::chrono::milliseconds backoff = kFirstBackoff * (1 << retry);
    if (resp.status == 503) {
        bool ok = false;
        const int seconds = resp.header("Retry-After").trimmed().toInt(&ok);
        // Retry-After may also be an HTTP date, which toInt() rejects; the wait then falls back to
        // the doubling backoff. A value of 0 means sending again without a pause.
        if (ok && seconds >= 0)
            return std::min<std::chrono::milliseconds>(std::chrono::seconds(seconds), kLongestWait);
        return std::min(backoff, kLongestWait);
    }
    if (resp.status < 400)
        return std::nullopt;
    // PostgREST puts the SQLSTATE in `code`. A body that is not JSON, or has no such key, leaves
    // the string empty, and the answer counts as final.
    const std::optional<QJsonValue> body = parseJson(resp.body);
    const QString code = body ? body->toObject().value(QLatin1String("code")).toString() : QString();
    if (code == QLatin1String("40P01") || code == QLatin1String("40001"))
        return std::min(backoff, kLongestWait);
    return std::nullopt;
}

} // namespace

namespace Filter {

// Returns plain text without quotes. Anything placed inside a list or a condition group must still
// go through quote(), because commas and parentheses separate items there.
QString valueText(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("null");
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QUuid:
        return value.toUuid().toString(QUuid::WithoutBraces);
    // 17 significant digits bring a double back unchanged; 0.1 is sent as 0.10000000000000001.
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value.toDouble(), 'g', 17);
    default:
        return value.toString();
    }
}

// Makes text match literally inside a LIKE pattern: `50%_a` becomes `50\%\_a`. like() and ilike()
// do not call it, so callers apply it to their text before adding wildcards of their own.
QString escapeLike(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_'))
            out += QLatin1Char('\\');
        out += c;
    }
    return out;
}

// Wraps a value in double quotes when PostgREST would otherwise read part of it as syntax: `a,b`
// becomes `"a,b"`, while `abc` stays bare.
QString quote(const QString &value)
{
    static const QString special = QStringLiteral(",.:()\"\\{}");
    // The isEmpty() test has to come first, since front() and back() need at least one character.
    // Spaces matter at the ends here; inner ones do not force quotes.
    bool needs = value.isEmpty() || value.front().isSpace() || value.back().isSpace();
    for (const QChar c : value) {
        if (needs)
            break;
        needs = special.contains(c);
    }
    if (!needs)
        return value;
    QString out;
    out.reserve(value.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : value) {
        // Inside quotes a backslash escapes the next character, so both it and the quote are
        // doubled up: `a"b` becomes `"a\"b"`.
        if (c == QLatin1Char('"') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

// Writes the form used inside and(...) and or(...), with the column in front: `age.eq.5`. The
// builder methods of the same names put the column in the parameter key instead.
static QString cond(const QString &column, const char *op, const QString &value)
{
    return column + QLatin1Char('.') + QLatin1String(op) + QLatin1Char('.') + value;
}

QString eq(const QString &c, const QVariant &v) { return cond(c, "eq", quote(valueText(v))); }
QString neq(const QString &c, const QVariant &v) { return cond(c, "neq", quote(valueText(v))); }
QString gt(const QString &c, const QVariant &v) { return cond(c, "gt", quote(valueText(v))); }
QString gte(const QString &c, const QVariant &v) { return cond(c, "gte", quote(valueText(v))); }
QString lt(const QString &c, const QVariant &v) { return cond(c, "lt", quote(valueText(v))); }
QString lte(const QString &c, const QVariant &v) { return cond(c, "lte", quote(valueText(v))); }
// A pattern that holds a backslash from escapeLike() is quoted and the backslash doubled, so
// `50\%` is sent as `"50\\%"` and arrives as `50\%`.
QString like(const QString &c, const QString &p) { return cond(c, "like", quote(p)); }
QString ilike(const QString &c, const QString &p) { return cond(c, "ilike", quote(p)); }
QString isNull(const QString &c) { return cond(c, "is", QStringLiteral("null")); }
QString notNull(const QString &c) { return cond(c, "not.is", QStringLiteral("null")); }

// Quotes the items one by one, so a comma inside a value does not split it: 1 and `a,b` give
// `(1,"a,b")`. An empty list gives `()`.
QString listText(const QVariantList &values)
{
    QStringList parts;
    parts.reserve(values.size());
    for (const QVariant &v : values)
        parts << quote(valueText(v));
    return QLatin1Char('(') + parts.join(QLatin1Char(',')) + QLatin1Char(')');
}

QString in(const QString &c, const QVariantList &values) { return cond(c, "in", listText(values)); }

// Puts the negation where PostgREST expects it: `age.eq.5` becomes `age.not.eq.5`, but a group
// takes it in front, as in `not.and(...)`.
QString not_(const QString &condition)
{
    const int dot = condition.indexOf(QLatin1Char('.'));
    // Groups are sorted out before the dot is used, because the first dot of `and(a.eq.1,b.eq.2)`
    // lies within its first condition, and the negation would land there.
    if (condition.startsWith(QLatin1String("and(")) || condition.startsWith(QLatin1String("or(")))
        return QStringLiteral("not.") + condition;
    if (dot < 0)
        return condition;
    return condition.left(dot) + QStringLiteral(".not") + condition.mid(dot);
}

// The conditions are joined as they stand, so they must be quoted already. Groups nest:
// `or(a.eq.1,and(b.gt.2,c.lt.3))`.
QString and_(const QStringList &conditions) { return QStringLiteral("and(") + conditions.join(QLatin1Char(',')) + QLatin1Char(')'); }
QString or_(const QStringList &conditions) { return QStringLiteral("or(") + conditions.join(QLatin1Char(',')) + QLatin1Char(')'); }

} // namespace Filter

namespace {

// Lets callers write column lists with spaces and line breaks. Quoted names keep theirs: `id,
// "full name"` becomes `id,"full name"`.
QString stripSelect(const QString &columns)
{
    QString out;
    bool quoted = false;
    for (const QChar c : columns) {
        if (c == QLatin1Char('"'))
            quoted = !quoted;
        if (c.isSpace() && !quoted)
            continue;
        out += c;
    }
    return out;
}

// Aims a modifier at an embedded table: `items` and `order` give `items.order`. With an empty
// table name the key applies to the top-level rows.
QString prefixed(const QString &referencedTable, const char *key)
{
    return referencedTable.isEmpty() ? QString::fromLatin1(key)
                                     : referencedTable + QLatin1Char('.') + QLatin1String(key);
}

// Keeps the PostgREST punctuation readable; everything else (quotes, backslashes,
// '+', '&', '%', spaces, non-ASCII) is percent-encoded so it arrives literally.
QByteArray encodeComponent(const QString &s)
{
    return QUrl::toPercentEncoding(s, ",()*:");
}

std::optional<qint64> countFromContentRange(const QByteArray &contentRange)
{
    const int slash = contentRange.lastIndexOf('/');
    if (slash < 0)
        return std::nullopt;
    bool ok = false;
    const qint64 n = contentRange.mid(slash + 1).toLongLong(&ok);
    return ok ? std::optional<qint64>(n) : std::nullopt;
}

} // namespace

QueryBuilder::QueryBuilder(Client *client, QString relation, bool rpc, QJsonValue rpcArgs)
    : m_client(client), m_relation(std::move(relation)), m_rpc(rpc), m_body(std::move(rpcArgs))
{
    // A procedure without arguments is still posted with a JSON body, so null or a scalar turns
    // into `{}`.
    if (m_rpc && !m_body.isObject() && !m_body.isArray())
        m_body = QJsonObject{};
}

// Appends without looking for an existing key. Two filters on one column therefore both reach the
// server, as in `age=gte.18&age=lt.65`, and PostgREST combines them with AND.
QueryBuilder &QueryBuilder::addParam(const QString &key, const QString &value)
{
    m_params.append({key, value});
    return *this;
}

QueryBuilder &QueryBuilder::select(const QString &columns)
{
    // Walks backwards so that removing an entry does not shift the ones still to be visited.
    for (qsizetype i = m_params.size() - 1; i >= 0; --i)
        if (m_params[i].first == QLatin1String("select"))
            m_params.removeAt(i);
    // After a write, this flag makes run() ask for the changed rows instead of an empty answer.
    m_selected = true;
    return addParam(QStringLiteral("select"), stripSelect(columns.isEmpty() ? QStringLiteral("*") : columns));
}

// No quote() here, unlike in Filter::eq(): a top-level value runs to the end of its parameter, so
// commas in it are literal, and run() percent-encodes the rest.
QueryBuilder &QueryBuilder::eq(const QString &c, const QVariant &v) { return addParam(c, QStringLiteral("eq.") + Filter::valueText(v)); }
QueryBuilder &QueryBuilder::neq(const QString &c, const QVariant &v) { return addParam(c, QStringLiteral("neq.") + Filter::valueText(v)); }
QueryBuilder &QueryBuilder::gt(const QString &c, const QVariant &v) { return addParam(c, QStringLiteral("gt.") + Filter::valueText(v)); }
QueryBuilder &QueryBuilder::gte(const QString &c, const QVariant &v) { return addParam(c, QStringLiteral("gte.") + Filter::valueText(v)); }
QueryBuilder &QueryBuilder::lt(const QString &c, const QVariant &v) { return addParam(c, QStringLiteral("lt.") + Filter::valueText(v)); }
QueryBuilder &QueryBuilder::lte(const QString &c, const QVariant &v) { return addParam(c, QStringLiteral("lte.") + Filter::valueText(v)); }
QueryBuilder &QueryBuilder::like(const QString &c, const QString &p) { return addParam(c, QStringLiteral("like.") + p); }
QueryBuilder &QueryBuilder::ilike(const QString &c, const QString &p) { return addParam(c, QStringLiteral("ilike.") + p); }
QueryBuilder &QueryBuilder::isNull(const QString &c) { return addParam(c, QStringLiteral("is.null")); }
QueryBuilder &QueryBuilder::notNull(const QString &c) { return addParam(c, QStringLiteral("not.is.null")); }
QueryBuilder &QueryBuilder::is(const QString &c, const QVariant &v) { return addParam(c, QStringLiteral("is.") + Filter::valueText(v)); }

// List items do need quoting, which listText() takes care of.
QueryBuilder &QueryBuilder::in(const QString &c, const QVariantList &values)
{
    return addParam(c, QStringLiteral("in.") + Filter::listText(values));
}

QueryBuilder &QueryBuilder::in(const QString &c, const QStringList &values)
{
    QVariantList list;
    for (const QString &v : values)
        list << v;
    return in(c, list);
}

// The group name goes into the key, giving `or=(a.eq.1,b.eq.2)`, so this takes the bare conditions
// and not the result of Filter::or_().
QueryBuilder &QueryBuilder::or_(const QStringList &conditions, const QString &referencedTable)
{
    return addParam(prefixed(referencedTable, "or"),
                    QLatin1Char('(') + conditions.join(QLatin1Char(',')) + QLatin1Char(')'));
}

// Passes operator and value through unformatted; a caller using a list operator has to supply the
// parentheses and quotes.
QueryBuilder &QueryBuilder::filter(const QString &c, const QString &op, const QString &value)
{
    return addParam(c, op + QLatin1Char('.') + value);
}

QueryBuilder &QueryBuilder::order(const QString &column, Order direction, Nulls nulls, const QString &referencedTable)
{
    QString term = column + (direction == Order::Ascending ? QStringLiteral(".asc") : QStringLiteral(".desc"));
    if (nulls == Nulls::First)
        term += QStringLiteral(".nullsfirst");
    else if (nulls == Nulls::Last)
        term += QStringLiteral(".nullslast");
    // A second call extends the existing parameter as a tie-breaker, giving
    // `order=name.asc,id.desc`, so the sequence of calls sets the sort priority.
    const QString key = prefixed(referencedTable, "order");
    for (auto &p : m_params)
        if (p.first == key) {
            p.second += QLatin1Char(',') + term;
            return *this;
        }
    return addParam(key, term);
}

QueryBuilder &QueryBuilder::limit(int count, const QString &referencedTable)
{
    return addParam(prefixed(referencedTable, "limit"), QString::number(count));
}

// Both ends are included: range(10, 19) becomes offset 10 and limit 10.
QueryBuilder &QueryBuilder::range(int from, int to)
{
    addParam(QStringLiteral("offset"), QString::number(from));
    return addParam(QStringLiteral("limit"), QString::number(to - from + 1));
}

// single() and maybeSingle() switch each other off. The first leaves the row check to the server
// through the Accept header, the second is settled in run() after the rows arrive.
QueryBuilder &QueryBuilder::single() { m_single = true; m_maybeSingle = false; return *this; }
QueryBuilder &QueryBuilder::maybeSingle() { m_maybeSingle = true; m_single = false; return *this; }
QueryBuilder &QueryBuilder::count(Count mode) { m_count = mode; return *this; }

QueryBuilder &QueryBuilder::insert(const QJsonValue &rows) { m_write = Write::Insert; m_body = rows; return *this; }
QueryBuilder &QueryBuilder::update(const QJsonObject &values) { m_write = Write::Update; m_body = values; return *this; }

QueryBuilder &QueryBuilder::upsert(const QJsonValue &rows, const QString &onConflict, bool ignoreDuplicates)
{
    m_write = Write::Upsert;
    m_body = rows;
    m_ignoreDuplicates = ignoreDuplicates;
    // Without a conflict target PostgREST falls back to the primary key.
    if (!onConflict.isEmpty())
        addParam(QStringLiteral("on_conflict"), onConflict);
    return *this;
}

// The filters collected so far pick the rows; with none, the request addresses the whole relation.
QueryBuilder &QueryBuilder::remove() { m_write = Write::Delete; m_body = QJsonValue(); return *this; }

QCoro::Task<QJsonValue> QueryBuilder::execute() const
{
    QueryResult r = co_await run(*this);
    co_return r.data;
}

QCoro::Task<QueryResult> QueryBuilder::executeWithCount() const { return run(*this); }

// Takes the builder by value so that the copy lives in the coroutine frame and a temporary builder
// may be gone before the answer comes. The client is not copied and must outlive the wait.
QCoro::Task<QueryResult> QueryBuilder::run(QueryBuilder b)
{
    Request req;
    QByteArray query;
    // Keys and values are encoded before the separators go in, so an ampersand inside a value
    // arrives as `%26` and does not start a new parameter.
    for (const auto &[k, v] : b.m_params) {
        if (!query.isEmpty())
            query += '&';
        query += encodeComponent(k) + '=' + encodeComponent(v);
    }
    const QString path = b.m_rpc ? QStringLiteral("rpc/") + b.m_relation : b.m_relation;
    req.url = b.m_client->serviceUrl(QStringLiteral("rest/v1"), path, query);

    QStringList prefer;
    // Procedure calls ignore the write mode and send no `return` preference; a requested count
    // still applies to them.
    if (b.m_rpc) {
        req.method = "POST";
        req.body = toJson(b.m_body);
    } else {
        switch (b.m_write) {
        case Write::None:
            req.method = "GET";
            break;
        case Write::Insert:
        case Write::Upsert:
            req.method = "POST";
            req.body = toJson(b.m_body);
            break;
        case Write::Update:
            req.method = "PATCH";
            req.body = toJson(b.m_body);
            break;
        case Write::Delete:
            req.method = "DELETE";
            break;
        }
        if (b.m_write != Write::None)
            prefer << (b.m_selected ? QStringLiteral("return=representation") : QStringLiteral("return=minimal"));
        if (b.m_write == Write::Upsert)
            prefer << (b.m_ignoreDuplicates ? QStringLiteral("resolution=ignore-duplicates")
                                            : QStringLiteral("resolution=merge-duplicates"));
    }
    switch (b.m_count) {
    case Count::None: break;
    case Count::Exact: prefer << QStringLiteral("count=exact"); break;
    case Count::Planned: prefer << QStringLiteral("count=planned"); break;
    case Count::Estimated: prefer << QStringLiteral("count=estimated"); break;
    }
    // With the object type PostgREST answers 406 unless exactly one row matches, and that surfaces
    // below as a BackendError.
    req.setHeader("Accept", b.m_single ? "application/vnd.pgrst.object+json" : "application/json");
    if (req.method != "GET")
        req.setHeader("Content-Type", "application/json");
    if (!prefer.isEmpty())
        req.setHeader("Prefer", prefer.join(QStringLiteral(",")).toUtf8());

    const bool repeatable = safeToRepeat(req, b.m_rpc, b.m_body);
    Response resp = co_await b.m_client->send(req);
    // When the repeats run out, the last response falls through to the ordinary error handling. An
    // exception thrown by send() is not caught here and ends the query at once.
    for (int retry = 0; repeatable && retry < kMaxRetries; ++retry) {
        const auto delay = retryDelay(resp, retry);
        if (!delay)
            break;
        co_await QCoro::sleepFor(*delay);
        resp = co_await b.m_client->send(req);
    }
    if (!resp.ok())
        throw BackendError::fromResponse(resp.status, resp.body, resp.reasonPhrase);

    QueryResult result;
    result.status = resp.status;
    result.count = countFromContentRange(resp.header("Content-Range"));
    // Without a requested count the field stays empty, whatever the header said.
    if (b.m_count == Count::None)
        result.count.reset();
    // Expected after a write with `return=minimal`, so an empty body means Null data and not a
    // parse error.
    if (resp.body.trimmed().isEmpty()) {
        result.data = QJsonValue(QJsonValue::Null);
    } else {
        const std::optional<QJsonValue> parsed = co_await parseJsonAsync(resp.body);
        if (!parsed)
            throw BackendError(QStringLiteral("Invalid JSON in response"), {}, QString::fromUtf8(resp.body.left(200)), {}, resp.status);
        result.data = *parsed;
    }
    // No rows give Null and one row gives the bare object. Several rows raise the code and status
    // PostgREST uses for single(), so callers can handle both alike, although the server itself
    // reported success.
    if (b.m_maybeSingle && result.data.isArray()) {
        const QJsonArray rows = result.data.toArray();
        if (rows.size() > 1)
            throw BackendError(QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                               QStringLiteral("PGRST116"),
                               QStringLiteral("Results contain %1 rows, application/vnd.pgrst.object+json requires 1 row").arg(rows.size()),
                               {}, 406);
        result.data = rows.isEmpty() ? QJsonValue(QJsonValue::Null) : rows.at(0);
    }
    co_return result;
}

} // namespace supa
