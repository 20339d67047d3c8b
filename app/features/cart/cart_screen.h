#pragma once
// The transfer cart screen: the draft cart of the selected inventory, the destination
// (remembered per source inventory on this device), a destination folder per line, a job or a
// free-text reference, and the one commit that moves everything.

#include "core/screen_state.h"
#include "core/spawn.h"
#include "data/cart/cart_models.h"
#include "data/jobs/jobs_repository.h"
#include "shared/models/folder.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QSet>
#include <QString>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <optional>

namespace corvane {

// The sentinel of the job chooser for a general transfer.
inline constexpr const char* noJobId = "__no_job__";

// The preference key of the last destination picked from `organizationId`.
QString lastDestinationKey(const QString& organizationId);

// A quantity field's text: its ASCII digits (at most 9); -1 for more digits than that, which
// changes nothing; anything else 0 (which removes the line).
int parseCartQuantity(const QString& text);

class CartScreenState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    // The cart: [{itemId, title, subtitle, quantity, folderId, folderIndex}] in cart order;
    // folderIndex is the line's entry in folderChoices, -1 when its folder is not one of them.
    Q_PROPERTY(QVariantList lines READ lines NOTIFY cartChanged)
    Q_PROPERTY(int lineCount READ lineCount NOTIFY cartChanged)
    Q_PROPERTY(int itemCount READ itemCount NOTIFY cartChanged)
    Q_PROPERTY(bool cartLoading READ cartLoading NOTIFY cartChanged)
    Q_PROPERTY(QString cartError READ cartError NOTIFY cartChanged)
    Q_PROPERTY(QString inventoryName READ inventoryName NOTIFY inventoryChanged)
    // "loading", "error" or "loaded".
    Q_PROPERTY(QString jobsStatus READ jobsStatus NOTIFY jobsChanged)
    Q_PROPERTY(QString jobsError READ jobsError NOTIFY jobsChanged)
    // [{id, label}]: "No job — general transfer" first, then the open jobs.
    Q_PROPERTY(QVariantList jobChoices READ jobChoices NOTIFY jobsChanged)
    // The entry shown: the selected job while it is open, else the sentinel.
    Q_PROPERTY(QString shownJobId READ shownJobId NOTIFY jobsChanged)
    Q_PROPERTY(bool referenceVisible READ referenceVisible NOTIFY jobsChanged)
    // Where jobs live, as a menu path (the arrow is text here, not an icon).
    Q_PROPERTY(QString jobNoteText READ jobNoteText CONSTANT)
    Q_PROPERTY(QString referenceText READ referenceText WRITE setReferenceText NOTIFY referenceTextChanged)
    // [{id, label}]: every other inventory of the user.
    Q_PROPERTY(QVariantList destinations READ destinations NOTIFY destinationsChanged)
    Q_PROPERTY(QString destinationId READ destinationId NOTIFY destinationChanged)
    Q_PROPERTY(QVariantList folderChoices READ folderChoices NOTIFY foldersChanged)
    Q_PROPERTY(bool loadingFolders READ loadingFolders NOTIFY foldersChanged)
    Q_PROPERTY(bool canPickFolders READ canPickFolders NOTIFY foldersChanged)
    Q_PROPERTY(bool committing READ committing NOTIFY committingChanged)
    Q_PROPERTY(QString message READ message NOTIFY messageChanged)
    Q_PROPERTY(bool transferEnabled READ transferEnabled NOTIFY controlsChanged)

public:
    explicit CartScreenState(QObject* parent = nullptr);
    CartScreenState(state::Container* container, QObject* parent);

    QVariantList lines() const { return lines_; }
    int lineCount() const;
    int itemCount() const;
    bool cartLoading() const;
    QString cartError() const;
    QString inventoryName() const;
    QString jobsStatus() const;
    QString jobsError() const;
    QVariantList jobChoices() const;
    QString shownJobId() const;
    QString selectedJobId() const { return selectedJob_; }
    static QString jobNoteText() {
        return QStringLiteral(
            "Receipt and job materials use this job. Jobs are shared across inventories (\u22ee \u2192 Jobs).");
    }
    bool referenceVisible() const { return shownJobId() == QLatin1String(noJobId); }
    QString referenceText() const { return referenceText_; }
    void setReferenceText(const QString& text);
    QVariantList destinations() const { return destinations_; }
    QString destinationId() const { return destinationId_; }
    QVariantList folderChoices() const;
    bool loadingFolders() const { return loadingFolders_; }
    bool canPickFolders() const { return !destinationId_.isEmpty() && !loadingFolders_; }
    bool committing() const { return committing_; }
    QString message() const { return message_; }
    bool transferEnabled() const { return !committing_ && !destinations_.isEmpty(); }

    Q_INVOKABLE void refresh();
    Q_INVOKABLE void chooseJob(const QString& jobId);
    Q_INVOKABLE void chooseDestination(const QString& organizationId) { spawn(loadFolders(organizationId, true)); }
    Q_INVOKABLE void removeLine(const QString& itemId) { spawn(removeFlow(itemId)); }
    Q_INVOKABLE void saveQuantity(const QString& itemId, const QString& text) { spawn(flushQuantity(itemId, text)); }
    Q_INVOKABLE void setLineFolder(const QString& itemId, const QString& folderId) {
        spawn(lineFolderFlow(itemId, folderId));
    }
    Q_INVOKABLE void clearList() { spawn(clearFlow()); }
    Q_INVOKABLE void commit() { spawn(commitFlow()); }
    Q_INVOKABLE bool isSaving(const QString& itemId) const { return saving_.contains(itemId); }

    // The flows, awaitable in tests.
    QCoro::Task<> loadFolders(QString organizationId, bool remember);
    QCoro::Task<> resetForeignFolders();
    QCoro::Task<> flushQuantity(QString itemId, QString text);
    QCoro::Task<> lineFolderFlow(QString itemId, QString folderId);
    QCoro::Task<> removeFlow(QString itemId);
    QCoro::Task<> clearFlow();
    QCoro::Task<> commitFlow();
    // Looks the remembered destination up, once per visit (and again after an inventory switch).
    QCoro::Task<> restoreLastDestination();

signals:
    void cartChanged();
    void inventoryChanged();
    void jobsChanged();
    void referenceTextChanged();
    void destinationsChanged();
    void destinationChanged();
    void foldersChanged();
    void committingChanged();
    void messageChanged();
    void controlsChanged();
    void savesSettled();
    // A commit went through: the reference field is empty again.
    void committed();

private:
    void start();
    void rebuildLines();
    void markShortLines(const QList<ShortStockLine>& lines);
    void forgetDestination();
    void membershipsUpdated();
    void membershipUpdated();
    void scheduleRestore();
    void setMessage(const QString& text);
    void setCommitting(bool on);
    QString destinationName() const;
    std::optional<QString> resolveLabel() const;

    QString orgId_;
    QString selectedJob_ = QString::fromLatin1(noJobId);
    QString referenceText_;
    QVariantList destinations_;
    QString destinationId_;
    QList<InventoryFolder> folders_;
    bool loadingFolders_ = false;
    int pick_ = 0;
    bool committing_ = false;
    QString message_;
    bool restoreDone_ = false;
    bool restoreScheduled_ = false;
    QSet<QString> saving_;
    QVariantList lines_;
    // The lines the last commit was refused for, by item id: "On hand N, requested M".
    QHash<QString, QString> shortLines_;
};

}  // namespace corvane
