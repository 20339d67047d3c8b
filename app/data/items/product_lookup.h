#pragma once

// Manufacturer barcodes to product names through two public product databases. Every
// failure (offline, refused, stalled, odd answers) ends as the empty result.

#include "core/state/providers.h"

#include <QByteArray>
#include <QNetworkRequest>
#include <QString>
#include <QUrl>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

class QNetworkAccessManager;

namespace corvane {

class AppConfig;

struct ProductLookupResult {
    std::optional<QString> name;
    std::optional<QString> brand;
    std::optional<QString> source;  // "openfoodfacts" or "upcitemdb"

    bool hasName() const { return name && !name->trimmed().isEmpty(); }
    // The name with the brand in front unless the name already carries it.
    std::optional<QString> bestName() const;
};

// Where the two services answer; an empty address switches that service off.
struct ProductLookupEndpoints {
    QUrl openFoodFacts;
    QUrl upcItemDb;
};

// From the env keys PRODUCT_LOOKUP_OFF_URL and PRODUCT_LOOKUP_UPC_URL: absent or blank gives
// the public service, "off" none; an address that is not absolute http(s) counts as off.
ProductLookupEndpoints productLookupEndpointsFrom(const QString& offValue, const QString& upcValue);
ProductLookupEndpoints defaultProductLookupEndpoints();

// The digits a look-up sends: everything else dropped. Empty unless 8 to 14 digits remain.
QString productLookupDigits(const QString& code);

// Parsers of one service's answer (status and body); the empty result for anything unexpected.
ProductLookupResult parseOpenFoodFacts(int status, const QByteArray& body);
ProductLookupResult parseUpcItemDb(int status, const QByteArray& body);

// Online names are outside input: trimmed, control characters dropped, at most 200 characters.
QString cleanProductText(const QString& text);

class ProductLookupService {
public:
    static constexpr int defaultDeadlineMs = 6000;
    static constexpr qint64 maxBodyBytes = 1024 * 1024;

    explicit ProductLookupService(ProductLookupEndpoints endpoints = defaultProductLookupEndpoints(),
                                  int deadlineMs = defaultDeadlineMs);
    ~ProductLookupService();

    // Never throws.
    QCoro::Task<ProductLookupResult> lookupBarcode(QString code);

private:
    // The body of a 200 answer, or nothing.
    QCoro::Task<std::optional<QByteArray>> fetch(QNetworkRequest request);

    ProductLookupEndpoints endpoints_;
    int deadlineMs_;
    std::unique_ptr<QNetworkAccessManager> network_;
};

// The endpoints the shared service uses; set once at start-up from the configuration.
void setProductLookupEndpoints(const ProductLookupEndpoints& endpoints);

extern const state::Provider<std::shared_ptr<ProductLookupService>> productLookupServiceProvider;

}  // namespace corvane
