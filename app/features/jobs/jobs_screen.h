#pragma once
// The jobs list ("/jobs"), a job's detail page, and the job form both open.

#include "core/screen_state.h"
#include "core/spawn.h"
#include "core/state/async_value.h"
#include "shared/models/membership.h"
#include "shared/models/job.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace corvane {

inline constexpr const char* jobFormDialogName = "features/jobs/JobFormDialog.qml";
inline constexpr const char* jobDetailPage = "features/jobs/JobDetailScreen.qml";

// What the job form answers: texts trimmed (none when empty), the name never empty.
struct JobFormResult {
    QString name;
    std::optional<QString> customerName;
    std::optional<QString> address;
    std::optional<QString> notes;
    std::optional<QDateTime> scheduledStart;  // local midnight of the chosen day
    std::optional<QDateTime> scheduledEnd;
};
// The form's answer ({name, customerName, address, notes, scheduledStart, scheduledEnd}, the
// dates as "yyyy-MM-dd" or empty); none when cancelled or the name is blank.
std::optional<JobFormResult> jobFormResultFrom(const QVariant& answer);
// Why the form's answer cannot be saved as it is (an end before the start), or empty.
QString jobFormRefusal(const JobFormResult& result);
// The form's arguments: its title, the confirm label and the values to start from.
QVariantMap jobFormArgs(const QString& title, const QString& confirmLabel, const JobFormResult& values);
JobFormResult jobFormValues(const Job& job);

// "Open · Smith, Ann · updated Mar 5, 2026 3:07 PM"; a closed job shows its closing time.
QString jobCardSubtitle(const Job& job);
// "Field purchase · SKU X · Qty 3 · Unit $1.01 · note · Mar 5, 2026 3:07 PM".
QString materialSubtitle(const JobMaterialLine& line);
// The line's quantity times its unit price, grouped like the exports ("$1,234.57"); empty
// without a price.
QString materialLineTotal(const JobMaterialLine& line);
// "Materials total (priced lines): $12.34", and " · 2 lines without a price" when some have none.
QString materialsTotalText(const QList<JobMaterialLine>& lines);
// The name of the user's inventory with this id, as the memberships hold it; empty when the
// user is not (or no longer) a member or the memberships are not loaded.
QString inventoryNameOf(const state::AsyncValue<QList<Membership>>& memberships, const QString& organizationId);

class JobsScreenState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool hasMembership READ hasMembership NOTIFY changed)
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    Q_PROPERTY(QString listError READ listError NOTIFY changed)
    Q_PROPERTY(bool listNeedsMigration READ listNeedsMigration NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    // [{id, name, subtitle, inventoryName, isOpen}] in the list's order.
    Q_PROPERTY(QVariantList openRows READ openRows NOTIFY changed)
    Q_PROPERTY(QVariantList closedRows READ closedRows NOTIFY changed)

public:
    explicit JobsScreenState(QObject* parent = nullptr);
    JobsScreenState(state::Container* container, QObject* parent);

    bool hasMembership() const { return hasMembership_; }
    bool loading() const { return loading_; }
    QString listError() const { return listError_; }
    bool listNeedsMigration() const { return listNeedsMigration_; }
    bool empty() const { return !loading_ && listError_.isEmpty() && openRows_.isEmpty() && closedRows_.isEmpty(); }
    QVariantList openRows() const { return openRows_; }
    QVariantList closedRows() const { return closedRows_; }

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void createJob() { spawn(runCreateJob()); }
    // Pushes the job's page; when it closes, the lists and its materials load again.
    Q_INVOKABLE void openJob(const QString& jobId);

    QCoro::Task<> runCreateJob();

signals:
    void changed();

private:
    void start();
    void update();

    bool hasMembership_ = false;
    bool loading_ = true;
    QString listError_;
    bool listNeedsMigration_ = false;
    QList<Job> jobs_;
    QVariantList openRows_;
    QVariantList closedRows_;
};

class JobDetailScreenState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString jobId READ jobId WRITE setJobId NOTIFY changed)
    // The job as the list showed it (a Job), used until the jobs list holds it.
    Q_PROPERTY(QVariant job READ jobValue WRITE setJobValue NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    Q_PROPERTY(bool isOpen READ isOpen NOTIFY changed)
    // [{label, text}] of the card: customer, address, schedule, notes when present.
    Q_PROPERTY(QVariantList details READ details NOTIFY changed)
    Q_PROPERTY(QString statusText READ statusText NOTIFY changed)
    Q_PROPERTY(bool materialsLoading READ materialsLoading NOTIFY materialsChanged)
    Q_PROPERTY(QString materialsError READ materialsError NOTIFY materialsChanged)
    Q_PROPERTY(QString materialsEmptyText READ materialsEmptyText NOTIFY materialsChanged)
    // [{id, title, subtitle, total, imagePath, isAdhoc, hasNote, removable}], newest first.
    Q_PROPERTY(QVariantList materials READ materials NOTIFY materialsChanged)
    // The job's total of priced lines; empty while there are no lines.
    Q_PROPERTY(QString totalText READ totalText NOTIFY materialsChanged)
    // Field-purchase lines can be taken off: the job is open and the user may change stock
    // quantities in the job's inventory.
    Q_PROPERTY(bool canRemoveMaterials READ canRemoveMaterials NOTIFY materialsChanged)

public:
    explicit JobDetailScreenState(QObject* parent = nullptr);
    JobDetailScreenState(state::Container* container, QObject* parent);

    QString jobId() const { return jobId_; }
    void setJobId(const QString& id);
    QVariant jobValue() const { return QVariant::fromValue(passed_); }
    void setJobValue(const QVariant& job);
    // The job in the jobs list with this page's id, else the one the page was opened with.
    Job shown() const;

    QString name() const { return shown().name(); }
    bool isOpen() const { return shown().isOpen(); }
    QVariantList details() const;
    QString statusText() const;
    bool materialsLoading() const { return materialsLoading_; }
    QString materialsError() const { return materialsError_; }
    QString materialsEmptyText() const;
    QVariantList materials() const { return materials_; }
    QString totalText() const { return totalText_; }
    bool canRemoveMaterials() const;

    // "edit", "csv", "qb", "pdf", "close", "reopen".
    Q_INVOKABLE void menu(const QString& action) { spawn(runMenu(action)); }
    Q_INVOKABLE void edit() { spawn(runEdit(false)); }
    Q_INVOKABLE void fieldPurchase() { spawn(runFieldPurchase()); }
    // Asks first; a line from stock is never removed here.
    Q_INVOKABLE void removeMaterial(const QString& lineId) { spawn(runRemoveMaterial(lineId)); }

    QCoro::Task<> runMenu(QString action);
    QCoro::Task<> runEdit(bool notice);
    QCoro::Task<> runSetStatus(bool close);
    QCoro::Task<> runFieldPurchase();
    QCoro::Task<> runExport(QString kind);
    QCoro::Task<> runRemoveMaterial(QString lineId);
    // Lines per request of the exports (tests page with small pages).
    void setExportPageSize(int size) { exportPageSize_ = size; }

signals:
    void changed();
    void materialsChanged();

private:
    void start();
    void materialsUpdated();

    QString jobId_;
    Job passed_;
    bool watching_ = false;
    bool materialsLoading_ = true;
    QString materialsError_;
    QVariantList materials_;
    QList<JobMaterialLine> lines_;
    QString totalText_;
    int exportPageSize_ = 1000;
};

}  // namespace corvane
