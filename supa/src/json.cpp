#include "supa/json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPromise>
#include <QThreadPool>
#include <QTimer>

#include <qcoro/qcorofuture.h>

#include <atomic>
#include <memory>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace supa {

std::optional<QJsonValue> parseJson(const QByteArray &text)
{
    qsizetype first = 0;
    while (first < text.size() && (text[first] == ' ' || text[first] == '\n' || text[first] == '\r' || text[first] == '\t'))
        ++first;
    if (first < text.size() && (text[first] == '[' || text[first] == '{')) {
        // Lists and objects parse in place: a copy of a large answer would double its cost.
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(text, &err);
        if (err.error != QJsonParseError::NoError)
            return std::nullopt;
        return doc.isArray() ? QJsonValue(doc.array()) : QJsonValue(doc.object());
    }
    // QJsonDocument in Qt 6.4 only takes objects and arrays: wrap scalars in an array.
    QByteArray wrapped;
    wrapped.reserve(text.size() + 2);
    wrapped.append('[').append(text).append(']');
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(wrapped, &err);
    if (err.error != QJsonParseError::NoError || !doc.isArray() || doc.array().size() != 1)
        return std::nullopt;
    return doc.array().at(0);
}

namespace {

// Below this a text parses in well under a millisecond; a pool thread would cost more.
constexpr qsizetype kLargeText = 256 * 1024;

// A large document is thousands of small blocks. Once freed they sit in the allocator's
// free lists, scattered below whatever was allocated after them, and glibc returns none
// of those pages on its own. Parsed on a pool thread, they come from that thread's arena,
// apart from the values the caller builds from them, so freeing the document leaves
// whole pages behind that a trim can give back.
void releaseFreedMemorySoon()
{
#ifdef __GLIBC__
    static std::atomic_bool pending{false};
    if (pending.exchange(true))
        return;
    // After the current event: by then the caller has turned the document into its own
    // values and let it go.
    QTimer::singleShot(0, [] {
        pending = false;
        malloc_trim(0);
    });
#endif
}

} // namespace

QCoro::Task<std::optional<QJsonValue>> parseJsonAsync(QByteArray text)
{
    if (text.size() < kLargeText)
        co_return parseJson(text);
    auto promise = std::make_shared<QPromise<std::optional<QJsonValue>>>();
    QFuture<std::optional<QJsonValue>> parsed = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, text = std::move(text)]() {
        promise->addResult(parseJson(text));
        promise->finish();
    });
    std::optional<QJsonValue> value = co_await parsed;
    releaseFreedMemorySoon();
    co_return value;
}

QByteArray toJson(const QJsonValue &value)
{
    const QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    // Drops the two brackets again: [5] becomes 5.
    return wrapped.mid(1, wrapped.size() - 2);
}

QByteArray orderedJsonObject(std::initializer_list<std::pair<QString, QJsonValue>> members)
{
    QByteArray out = "{";
    bool first = true;
    for (const auto &[key, value] : members) {
        if (!first)
            out.append(',');
        first = false;
        // The key goes through toJson as well, which adds its quotes and escapes.
        out.append(toJson(QJsonValue(key))).append(':').append(toJson(value));
    }
    out.append('}');
    return out;
}

} // namespace supa
