/*
 * Turns a scanned barcode into a product name by asking two web services side by side and
 * remembering the outcome. lookupBarcode() reduces the code to digits, tries the answers_ cache,
 * then starts one fetch() per enabled service and passes the bodies to the parsers, which send
 * their text through cleanProductText(). A ProductLookupSkip object carries the stop signal from
 * the caller to the running requests. The endpoints have to be set before the shared service is
 * first created, because it keeps its own copy.
 */
#include "data/items/product_lookup.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrlQuery>

#include <QCoro/QCoroNetworkReply>

namespace corvane {

namespace {

// Counted in UTF-16 units, so a character outside the basic plane takes two.
constexpr int maxProductTextLength = 200;

// No value means the field was not text; an empty string means it was text with nothing left after
// cleaning. The parsers reject both for a name.
std::optional<QString> cleaned(const QJsonValue& value) {
    if (!value.isString())
        return std::nullopt;
    return cleanProductText(value.toString());
}

// A local static is built on first use, so it does not depend on the order in which globals in
// different files are initialised.
ProductLookupEndpoints& configuredEndpoints() {
    static ProductLookupEndpoints endpoints = defaultProductLookupEndpoints();
    return endpoints;
}

QUrl endpointFrom(const QString& value, const QString& fallback) {
    const QString text = value.trimmed();
    if (text.isEmpty())
        return QUrl(fallback);
    if (text.compare(QLatin1String("off"), Qt::CaseInsensitive) == 0)
        return {};
    // A value that is present but unusable, such as a host without a scheme, switches the service
    // off and does not fall back to the public address.
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return {};
    return url;
}

// The service's base address with `path` appended to whatever path it already has.
QUrl withPath(const QUrl& base, const QString& path) {
    QUrl url = base;
    QString basePath = url.path();
    // Trailing slashes go because `path` brings its own: "/mirror/" plus "/prod/trial/lookup"
    // gives "/mirror/prod/trial/lookup".
    while (basePath.endsWith(QLatin1Char('/')))
        basePath.chop(1);
    url.setPath(basePath + path);
    return url;
}

}  // namespace

std::optional<QString> ProductLookupResult::bestName() const {
    if (!hasName())
        return std::nullopt;
    const QString trimmedName = name->trimmed();
    if (!brand || brand->trimmed().isEmpty())
        return trimmedName;
    const QString trimmedBrand = brand->trimmed();
    // Case is ignored: brand "Acme" leaves "ACME Bolt" as it is but turns "Bolt" into "Acme Bolt".
    if (trimmedName.toLower().contains(trimmedBrand.toLower()))
        return trimmedName;
    return trimmedBrand + QLatin1Char(' ') + trimmedName;
}

QString cleanProductText(const QString& text) {
    QString out;
    out.reserve(std::min<qsizetype>(text.size(), maxProductTextLength));
    for (const QChar c : text) {
        // A space takes the character's place so that words on two lines do not run together;
        // simplified() then folds repeated spaces and trims the ends.
        const QChar::Category cat = c.category();
        if (cat == QChar::Other_Control || cat == QChar::Other_Format || cat == QChar::Separator_Line
            || cat == QChar::Separator_Paragraph)
            out += QLatin1Char(' ');
        else
            out += c;
    }
    out = out.simplified();
    if (out.size() > maxProductTextLength) {
        out.truncate(maxProductTextLength);
        // Never leave half of a surrogate pair at the end.
        if (out.back().isHighSurrogate())
            out.chop(1);
        // The cut may have fallen just after a space.
        out = out.trimmed();
    }
    return out;
}

ProductLookupEndpoints defaultProductLookupEndpoints() {
    return {QUrl(QStringLiteral("https://world.openfoodfacts.org")), QUrl(QStringLiteral("https://api.upcitemdb.com"))};
}

ProductLookupEndpoints productLookupEndpointsFrom(const QString& offValue, const QString& upcValue) {
    const ProductLookupEndpoints defaults = defaultProductLookupEndpoints();
    return {endpointFrom(offValue, defaults.openFoodFacts.toString()),
            endpointFrom(upcValue, defaults.upcItemDb.toString())};
}

// "0-12345-67890-5" becomes "012345678905". The result stays text, so leading zeros survive, and
// it serves as both cache key and request value. A fifteenth digit gives the empty result rather
// than a shortened code.
QString productLookupDigits(const QString& code) {
    QString digits;
    for (const QChar c : code.trimmed()) {
        if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            digits += c;
        if (digits.size() > 14)
            return {};
    }
    return digits.size() >= 8 ? digits : QString();
}

ProductLookupResult parseOpenFoodFacts(int status, const QByteArray& body) {
    if (status != 200)
        return {};
    const QJsonDocument doc = QJsonDocument::fromJson(body);
    // A body that is not a JSON object gives an empty object here, which the next check turns
    // away.
    const QJsonObject root = doc.object();
    const QJsonValue flag = root.value(QStringLiteral("status"));
    if (!flag.isDouble() || flag.toDouble() != 1 || !root.value(QStringLiteral("product")).isObject())
        return {};
    const QJsonObject product = root.value(QStringLiteral("product")).toObject();
    const QJsonValue primary = product.value(QStringLiteral("product_name"));
    // Only an absent or null name falls back to the English one; an empty text stays empty.
    const std::optional<QString> name = primary.isUndefined() || primary.isNull()
                                            ? cleaned(product.value(QStringLiteral("product_name_en")))
                                            : cleaned(primary);
    if (!name || name->isEmpty())
        return {};
    ProductLookupResult result;
    result.name = name;
    const QJsonValue brands = product.value(QStringLiteral("brands"));
    if (brands.isString() && !brands.toString().trimmed().isEmpty()) {
        // The field may list several brands separated by commas; "Acme, Boltco" gives "Acme". If
        // nothing stands before the first comma, the brand stays unset.
        const QString first = cleanProductText(brands.toString().section(QLatin1Char(','), 0, 0));
        if (!first.isEmpty())
            result.brand = first;
    }
    result.source = QStringLiteral("openfoodfacts");
    return result;
}

ProductLookupResult parseUpcItemDb(int status, const QByteArray& body) {
    if (status != 200)
        return {};
    const QJsonValue items = QJsonDocument::fromJson(body).object().value(QStringLiteral("items"));
    if (!items.isArray() || items.toArray().isEmpty() || !items.toArray().first().isObject())
        return {};
    // Only the first item counts: without a usable title there, later items are not tried.
    const QJsonObject first = items.toArray().first().toObject();
    const std::optional<QString> title = cleaned(first.value(QStringLiteral("title")));
    if (!title || title->isEmpty())
        return {};
    ProductLookupResult result;
    result.name = title;
    const std::optional<QString> brand = cleaned(first.value(QStringLiteral("brand")));
    if (brand && !brand->isEmpty())
        result.brand = brand;
    result.source = QStringLiteral("upcitemdb");
    return result;
}

ProductLookupService::ProductLookupService(ProductLookupEndpoints endpoints, int deadlineMs)
    : endpoints_(std::move(endpoints)), deadlineMs_(deadlineMs), network_(std::make_unique<QNetworkAccessManager>()) {
    network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
}

// Defined here because the header only forward-declares QNetworkAccessManager, and unique_ptr
// needs the full type to delete it.
ProductLookupService::~ProductLookupService() = default;

QCoro::Task<ProductLookupService::Answer> ProductLookupService::fetch(QNetworkRequest request,
                                                                     std::shared_ptr<ProductLookupSkip> stop) {
    Answer answer;
    if (stop->isSkipped())
        co_return answer;
    // https never follows a redirect to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network_->get(request);
    // Turns null if the reply is deleted during the wait; the answer then stays unanswered and
    // without a body.
    const QPointer<QNetworkReply> guard(reply);
    // A hard deadline: Qt's transfer timeout restarts with every byte, so a server trickling
    // one byte a second would hold the look-up forever.
    auto* deadline = new QTimer(reply);
    deadline->setSingleShot(true);
    QObject::connect(deadline, &QTimer::timeout, reply, &QNetworkReply::abort);
    deadline->start(deadlineMs_);
    // With reply as the context object, the connection ends with the reply, so a later skip cannot
    // reach a deleted one.
    QObject::connect(stop.get(), &ProductLookupSkip::skipped, reply, &QNetworkReply::abort);
    // Stops an oversized body early, by its announced size or by what has arrived. Qt reports a
    // total of -1 when the size is unknown, and then only the received count matters.
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply](qint64 received, qint64 total) {
        if (received > maxBodyBytes || total > maxBodyBytes)
            reply->abort();
    });
    co_await reply;
    if (guard) {
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        const bool aborted = reply->error() == QNetworkReply::OperationCanceledError;
        // A 404 counts as answered, though it leaves no body. A failed connection has no status,
        // and an abort by deadline, skip or size does not count even if the headers had arrived.
        answer.answered = status.isValid() && !aborted;
        if (reply->error() == QNetworkReply::NoError && status.toInt() == 200) {
            // Asking for one byte over the limit tells a body of exactly 1048576 bytes, which is
            // kept, from a longer one, which is dropped.
            QByteArray bytes = reply->read(maxBodyBytes + 1);
            if (bytes.size() <= maxBodyBytes)
                answer.body = std::move(bytes);
        }
        // Deferred, as the coroutine may have been resumed from one of the reply's own signals.
        reply->deleteLater();
    }
    co_return answer;
}

// Members are used again after the waits, so the service has to stay alive until the task ends.
QCoro::Task<ProductLookupResult> ProductLookupService::lookupBarcode(QString code,
                                                                     std::shared_ptr<ProductLookupSkip> skip) {
    ProductLookupResult empty;
    const QString digits = productLookupDigits(code);
    if (digits.isEmpty())
        co_return empty;
    // Stored empty results are returned too, so a code known to have no name costs no further
    // requests.
    const auto known = answers_.constFind(digits);
    if (known != answers_.constEnd())
        co_return *known;
    if (!skip)
        skip = std::make_shared<ProductLookupSkip>();
    // skipped() is emitted only once, so a skip made before the connection below would never reach
    // upcStop.
    if (skip->isSkipped())
        co_return empty;
    try {
        // Both requests start now and share the deadline. UPCitemdb has a stop of its own,
        // so a name from Open Food Facts ends it at once; the caller's skip ends both.
        auto upcStop = std::make_shared<ProductLookupSkip>();
        QObject::connect(skip.get(), &ProductLookupSkip::skipped, upcStop.get(), &ProductLookupSkip::skip);
        const bool askOff = !endpoints_.openFoodFacts.isEmpty();
        const bool askUpc = !endpoints_.upcItemDb.isEmpty();
        QNetworkRequest offRequest(withPath(endpoints_.openFoodFacts,
                                            QStringLiteral("/api/v2/product/") + digits + QStringLiteral(".json")));
        offRequest.setRawHeader("User-Agent", "Corvane/1.0");
        QUrl upcUrl = withPath(endpoints_.upcItemDb, QStringLiteral("/prod/trial/lookup"));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("upc"), digits);
        upcUrl.setQuery(query);
        QNetworkRequest upcRequest(upcUrl);
        upcRequest.setRawHeader("Accept", "application/json");

        std::optional<QCoro::Task<Answer>> offTask;
        std::optional<QCoro::Task<Answer>> upcTask;
        if (askOff)
            offTask.emplace(fetch(offRequest, skip));
        if (askUpc)
            upcTask.emplace(fetch(upcRequest, upcStop));

        Answer off;
        // A service that is switched off counts as having answered; otherwise an empty result
        // could never be stored while only one is in use.
        off.answered = !askOff;
        if (offTask)
            off = co_await std::move(*offTask);
        ProductLookupResult offFound;
        // fetch() fills the body for status 200 alone, hence the fixed status passed to the
        // parser.
        if (off.body)
            offFound = parseOpenFoodFacts(200, *off.body);
        if (offFound.hasName())
            upcStop->skip();
        Answer upc;
        upc.answered = !askUpc;
        // Awaited even after being stopped, so the request's coroutine has finished before the
        // look-up returns.
        if (upcTask)
            upc = co_await std::move(*upcTask);
        // Comes before any insert: a skipped look-up stores nothing, even if a name had already
        // arrived.
        if (skip->isSkipped())
            co_return empty;
        if (offFound.hasName()) {
            // A name is stored whatever became of the other request; only an empty result needs
            // both answers.
            answers_.insert(digits, offFound);
            co_return offFound;
        }
        ProductLookupResult upcFound;
        if (upc.body)
            upcFound = parseUpcItemDb(200, *upc.body);
        if (upcFound.hasName()) {
            answers_.insert(digits, upcFound);
            co_return upcFound;
        }
        // A 404 from one and an empty item list from the other are remembered as no name. If
        // either timed out, nothing is stored and the next scan asks again.
        if (off.answered && upc.answered)
            answers_.insert(digits, empty);
    } catch (...) {
    }
    co_return empty;
}

void setProductLookupEndpoints(const ProductLookupEndpoints& endpoints) {
    configuredEndpoints() = endpoints;
}

// Sharing one instance lets look-ups share its answer cache and network manager.
const state::Provider<std::shared_ptr<ProductLookupService>> productLookupServiceProvider{
    QStringLiteral("productLookupServiceProvider"),
    [](state::Ref) { return std::make_shared<ProductLookupService>(configuredEndpoints()); },
    state::Lifetime::KeepAlive};

}  // namespace corvane
