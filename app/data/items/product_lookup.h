#pragma once

// Manufacturer barcodes to product names through two public product databases. Every
// failure (offline, refused, stalled, odd answers) ends as the empty result.

#include "core/state/providers.h"

#include <QByteArray>
#include <QHash>
#include <QNetworkRequest>
#include <QObject>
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

// Ends a look-up early (the "Skip" of its waiting overlay): its requests are abandoned and
// it answers the empty result at once.
class ProductLookupSkip : public QObject {
    Q_OBJECT

public:
    void skip() {
        if (skipped_)
            return;
        skipped_ = true;
        emit skipped();
    }
    bool isSkipped() const { return skipped_; }

signals:
    void skipped();

private:
    bool skipped_ = false;
};

// Both services are asked at once, so a look-up takes at most one deadline in all; Open Food
// Facts' name wins when both have one. A code's answer is kept for the rest of the run once
// both services have answered it (a failure or a skip is asked again next time).
class ProductLookupService {
public:
    static constexpr int defaultDeadlineMs = 6000;
    static constexpr qint64 maxBodyBytes = 1024 * 1024;

    explicit ProductLookupService(ProductLookupEndpoints endpoints = defaultProductLookupEndpoints(),
                                  int deadlineMs = defaultDeadlineMs);
    ~ProductLookupService();

    // Never throws. `skip`, when given, can end it early.
    QCoro::Task<ProductLookupResult> lookupBarcode(QString code, std::shared_ptr<ProductLookupSkip> skip = {});

private:
    struct Answer {
        bool answered = false;          // the service gave an HTTP answer in time
        std::optional<QByteArray> body;  // the body of a 200 answer
    };
    QCoro::Task<Answer> fetch(QNetworkRequest request, std::shared_ptr<ProductLookupSkip> stop);

    ProductLookupEndpoints endpoints_;
    int deadlineMs_;
    std::unique_ptr<QNetworkAccessManager> network_;
    QHash<QString, ProductLookupResult> answers_;  // by digits
};

// The endpoints the shared service uses; set once at start-up from the configuration.
void setProductLookupEndpoints(const ProductLookupEndpoints& endpoints);

extern const state::Provider<std::shared_ptr<ProductLookupService>> productLookupServiceProvider;

}  // namespace corvane
