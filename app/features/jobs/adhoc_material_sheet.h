#pragma once
// The field purchase sheet: material bought outside the inventory, recorded on an open job
// with an optional SKU, price, note and receipt photo. No catalog item, no stock change.

#include "core/screen_state.h"
#include "data/jobs/adhoc_material_request.h"
#include "core/spawn.h"

#include <QByteArray>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <QCoro/QCoroTask>

#include <memory>
#include <optional>

namespace corvane {

// The sheet's own readings of its fields (the item form reads money differently: it throws).
namespace adhoc {
// Price text to cents: "$" and "," removed, then the decimal digits read exactly and rounded
// half away from zero on the third decimal ("1.005" → 101, "12.999" → 1300). None for an
// empty text, anything that is not a plain decimal number, and amounts of a trillion dollars
// or more.
std::optional<qint64> parseMoneyCents(const QString& text);
// The quantity field: a whole number, or 0 for anything else (a sign, letters, overflow).
int parseQuantity(const QString& text);
}  // namespace adhoc

class AdhocMaterialSheetState : public ScreenState {
    Q_OBJECT
    QML_ELEMENT
    // Set once, from the sheet's arguments.
    Q_PROPERTY(QString fixedJobId READ fixedJobId WRITE setFixedJobId NOTIFY changed)
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
    Q_PROPERTY(QString sku READ sku WRITE setSku NOTIFY changed)
    Q_PROPERTY(QString qty READ qty WRITE setQty NOTIFY changed)
    Q_PROPERTY(QString price READ price WRITE setPrice NOTIFY changed)
    Q_PROPERTY(QString note READ note WRITE setNote NOTIFY changed)
    Q_PROPERTY(QString selectedJobId READ selectedJobId WRITE setSelectedJobId NOTIFY changed)
    // "Job: {name}", "Selected job" or "Job selected" with a fixed job; empty without.
    Q_PROPERTY(QString fixedJobText READ fixedJobText NOTIFY jobsChanged)
    Q_PROPERTY(bool jobsLoading READ jobsLoading NOTIFY jobsChanged)
    Q_PROPERTY(QString jobsError READ jobsError NOTIFY jobsChanged)
    // [{id, name}] of the open jobs.
    Q_PROPERTY(QVariantList jobs READ jobs NOTIFY jobsChanged)
    Q_PROPERTY(bool hasPhoto READ hasPhoto NOTIFY changed)
    // A data address of the attached photo, for the preview.
    Q_PROPERTY(QString photoPreview READ photoPreview NOTIFY changed)
    // True while the job was found closed at save: the sheet offers to reopen it (and, when
    // the job was chosen here, to pick another). Nothing was recorded.
    Q_PROPERTY(bool closedJobChoice READ closedJobChoice NOTIFY changed)
    Q_PROPERTY(bool canPickAnotherJob READ canPickAnotherJob NOTIFY changed)

public:
    explicit AdhocMaterialSheetState(QObject* parent = nullptr);
    AdhocMaterialSheetState(state::Container* container, QObject* parent);
    // A photo uploaded for a line that was never saved is removed (best effort).
    ~AdhocMaterialSheetState() override;

    QString fixedJobId() const { return fixedJobId_; }
    void setFixedJobId(const QString& id);
    QString name() const { return name_; }
    void setName(const QString& v);
    QString sku() const { return sku_; }
    void setSku(const QString& v);
    QString qty() const { return qty_; }
    void setQty(const QString& v);
    QString price() const { return price_; }
    void setPrice(const QString& v);
    QString note() const { return note_; }
    void setNote(const QString& v);
    QString selectedJobId() const { return selectedJobId_; }
    void setSelectedJobId(const QString& id);
    QString fixedJobText() const;
    bool jobsLoading() const { return jobsLoading_; }
    QString jobsError() const { return jobsError_; }
    QVariantList jobs() const { return jobs_; }
    bool hasPhoto() const { return !photo_.isEmpty(); }
    QString photoPreview() const;
    bool closedJobChoice() const { return !closedJobId_.isEmpty(); }
    bool canPickAnotherJob() const { return fixedJobId_.isEmpty(); }
    Q_INVOKABLE void reopenClosedJob() { spawn(reopenThenSave()); }
    Q_INVOKABLE void pickAnotherJob();
    // Reopens the closed job, then saves the line again.
    QCoro::Task<bool> reopenFlow();

    Q_INVOKABLE void scan() { spawn(runScan()); }
    Q_INVOKABLE void pickPhoto() { spawn(runPickPhoto()); }
    Q_INVOKABLE void save() { spawn(runSaveFlow()); }
    // The sheet closed: an uploaded photo no saved line refers to is removed.
    Q_INVOKABLE void closed();

    QCoro::Task<> runScan();
    QCoro::Task<> runPickPhoto();
    // Attaches prepared bytes as `runPickPhoto` does after the chooser (tests call it).
    void attachPhotoBytes(const QByteArray& bytes);
    // True when the line was recorded.
    QCoro::Task<bool> runSave();

    // What a save needs to know across the sheet's end (it finishes when the sheet is gone).
    struct Upload {
        QString path;         // uploaded for the photo of `serial`, not yet on a saved line
        int serial = -1;
        bool saving = false;
        bool sheetGone = false;
    };

signals:
    void changed();
    void jobsChanged();
    // The line was recorded: the sheet closes with true.
    void saved();

private:
    QCoro::Task<> runSaveFlow() { co_await runSave(); }
    QCoro::Task<> reopenThenSave() { co_await reopenFlow(); }
    void start();
    void jobsUpdated();
    void dropUpload();

    QString fixedJobId_;
    QString name_, sku_, qty_ = QStringLiteral("1"), price_, note_;
    QString selectedJobId_;
    bool jobsLoading_ = true;
    QString jobsError_;
    QVariantList jobs_;
    QString fixedJobName_;
    bool fixedJobFound_ = false;
    QByteArray photo_;
    int photoSerial_ = 0;
    std::shared_ptr<Upload> upload_ = std::make_shared<Upload>();
    QString closedJobId_;
};

}  // namespace corvane
