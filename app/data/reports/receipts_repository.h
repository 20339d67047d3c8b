#pragma once
// Transfer receipts written by cart commits, and who may view an inventory's receipts.

#include "core/state/providers.h"
#include "data/orgs/org_provider.h"

#include <supa/client.h>

#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <QCoro/QCoroTask>

#include <memory>

namespace corvane {

class TransferReceipt {
    Q_GADGET
    Q_PROPERTY(QString id READ id CONSTANT)
    Q_PROPERTY(QString sourceOrgId READ sourceOrgId CONSTANT)
    Q_PROPERTY(QString targetOrgId READ targetOrgId CONSTANT)
    Q_PROPERTY(QString jobName READ jobName CONSTANT)
    Q_PROPERTY(QString createdBy READ createdBy CONSTANT)
    Q_PROPERTY(QDateTime createdAt READ createdAt CONSTANT)
    Q_PROPERTY(int lineCount READ lineCount CONSTANT)
    Q_PROPERTY(int totalUnits READ totalUnits CONSTANT)
    Q_PROPERTY(QVariantList lines READ linesValue CONSTANT)
    // When and by whom the transfer was undone (invalid and empty while it stands).
    Q_PROPERTY(QDateTime revertedAt READ revertedAt CONSTANT)
    Q_PROPERTY(QString revertedBy READ revertedBy CONSTANT)
public:
    static TransferReceipt fromMap(const QVariantMap& map);
    QString id() const { return id_; }
    QString sourceOrgId() const { return sourceOrgId_; }
    QString targetOrgId() const { return targetOrgId_; }
    QString jobName() const { return jobName_; }
    QString createdBy() const { return createdBy_; }
    QDateTime createdAt() const { return createdAt_; }
    int lineCount() const { return lineCount_; }
    int totalUnits() const { return totalUnits_; }
    QList<QVariantMap> lines() const { return lines_; }
    QDateTime revertedAt() const { return revertedAt_; }
    QString revertedBy() const { return revertedBy_; }
    bool isReverted() const { return revertedAt_.isValid(); }
    QVariantList linesValue() const;
    friend bool operator==(const TransferReceipt&, const TransferReceipt&) = default;

private:
    QString id_, sourceOrgId_, targetOrgId_, jobName_, createdBy_, revertedBy_;
    QDateTime createdAt_, revertedAt_;
    int lineCount_ = 0;
    int totalUnits_ = 0;
    QList<QVariantMap> lines_;
};

class ReceiptsRepository {
public:
    // Receipts per page.
    static constexpr int listLimit = 200;
    explicit ReceiptsRepository(supa::Client* client = nullptr) : client_(client) {}
    // The first page, newest first.
    QCoro::Task<QList<TransferReceipt>> listAllViewableReceipts() const { return listViewableReceipts(0); }
    // `listLimit` receipts from `offset`, newest first (ties by id, so pages neither skip
    // nor repeat one).
    QCoro::Task<QList<TransferReceipt>> listViewableReceipts(int offset) const;
    QCoro::Task<QStringList> listViewerIds(QString organizationId) const;
    QCoro::Task<void> setViewers(QString organizationId, QStringList userIds) const;

private:
    supa::Client* client_;
};

inline const state::Provider<std::shared_ptr<ReceiptsRepository>> receiptsRepositoryProvider{
    QStringLiteral("receiptsRepositoryProvider"), [](state::Ref) { return std::make_shared<ReceiptsRepository>(); },
    state::Lifetime::KeepAlive};

// Admins of at least one inventory get the first page of the receipts they may view; others
// none, unasked.
extern const state::FutureProvider<QList<TransferReceipt>> receiptsProvider;

}  // namespace corvane

Q_DECLARE_METATYPE(corvane::TransferReceipt)
