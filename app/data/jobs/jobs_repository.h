#pragma once
// Jobs and their material lines. Jobs are shared across every inventory of the user.

#include "core/state/providers.h"
#include "shared/models/job.h"

#include <supa/client.h>

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>
#include <stdexcept>

namespace corvane {

// Trimmed text, none when empty.
std::optional<QString> trimOrNull(const std::optional<QString>& text);
// The date in local time as yyyy-MM-dd (time of day dropped); none stays none.
std::optional<QString> dateOnly(const std::optional<QDateTime>& date);

struct JobUpdate {
    std::optional<QString> name;
    std::optional<QString> customerName;
    std::optional<QString> address;
    std::optional<QString> notes;
    std::optional<QDateTime> scheduledStart;
    std::optional<QDateTime> scheduledEnd;
    bool clearScheduledStart = false;
    bool clearScheduledEnd = false;
    std::optional<QString> status;
};

// One line moved by a transfer, as recorded on a job.
struct TransferMaterial {
    QString itemId;
    QString itemName;
    std::optional<QString> itemSku;
    int quantity = 0;
};

class JobsRepository {
public:
    explicit JobsRepository(supa::Client* client = nullptr) : client_(client) {}

    QCoro::Task<QList<Job>> listJobsForOrgs(QStringList organizationIds, bool openOnly = false) const;
    QCoro::Task<Job> createJob(QString organizationId, QString name, std::optional<QString> customerName,
                               std::optional<QString> address, std::optional<QString> notes,
                               std::optional<QDateTime> scheduledStart, std::optional<QDateTime> scheduledEnd) const;
    // The change map sent by updateJob (stamped with the current UTC time).
    static QJsonObject jobChanges(const JobUpdate& update, const QDateTime& nowUtc);
    QCoro::Task<Job> updateJob(QString jobId, JobUpdate update) const;
    // Every line, newest first. Asked page by page until a short page: a hosted project caps
    // each answer at its row limit (1000 by default) without saying so.
    static constexpr int materialsPageSize = 1000;
    QCoro::Task<QList<JobMaterialLine>> listMaterials(QString jobId, int pageSize = materialsPageSize) const;
    // Throws std::invalid_argument("quantity must be positive") before any call.
    QCoro::Task<JobMaterialLine> addInventoryMaterial(QString itemId, QString itemName, std::optional<QString> itemSku,
                                                      QString jobId, std::optional<QString> note,
                                                      QString organizationId, int quantity,
                                                      std::optional<qint64> unitPriceCents = std::nullopt,
                                                      std::optional<qint64> unitCostCents = std::nullopt,
                                                      QString quantityEventId = {}) const;
    QCoro::Task<JobMaterialLine> addAdhocMaterial(std::optional<QString> imagePath, QString itemName,
                                                  std::optional<QString> itemSku, QString jobId,
                                                  std::optional<QString> note, QString organizationId, int quantity,
                                                  std::optional<qint64> unitPriceCents) const;
    // One inventory line per moved line with a positive quantity, in order, in one insert:
    // all of them or, on a failure, none.
    QCoro::Task<void> addMaterialsFromTransfer(QString destinationName, QString jobId,
                                               QList<TransferMaterial> lines, QString organizationId) const;
    // Takes one field-purchase line off an open job. The server refuses a closed job
    // ("job_closed_materials"), a line from stock ("stock_material_line"), and a caller who
    // may not change stock quantities in the job's inventory ("forbidden").
    QCoro::Task<void> removeAdhocMaterial(QString lineId) const;

private:
    QCoro::Task<JobMaterialLine> insertMaterial(QJsonObject row) const;
    supa::Client* client_;
};

inline const state::Provider<std::shared_ptr<JobsRepository>> jobsRepositoryProvider{
    QStringLiteral("jobsRepositoryProvider"), [](state::Ref) { return std::make_shared<JobsRepository>(); },
    state::Lifetime::KeepAlive};

}  // namespace corvane
