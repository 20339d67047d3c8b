#pragma once

// Takes a USB scanner's code wherever the keyboard focus is on a page, so no scan is lost:
//
//   ScanCatcher {
//       enabled: page.onTop            // only the page on top catches
//       field: codeField               // where a scan goes
//       takeFrom: [qtyField]           // other fields whose scans are taken, not typed into
//       onScanned: (code) => { codeField.text = code; codeField.selectAll(); run(code) }
//   }
//
// Declared inside the page (its parent item); it watches the page's window. What happens to
// the keys depends on where the focus is:
// - in `field`: they are typed there as usual; a Return that ends a scan is not delivered
//   but reported as `scanned` with the scanned characters only, so a code typed onto an
//   earlier one ("TOOL-ADJ10PNT-EXT-BLK") still comes as the new code;
// - in another text field (not in `takeFrom`): left alone, the user is typing there;
// - in a popup (a dialog, a sheet, a menu): left alone;
// - anywhere else, or in a `takeFrom` field: printable keys are held back for a moment. A
//   scan ending in Return is reported as `scanned` and its keys are dropped; anything else
//   (a person's key, a shortcut such as "/") is delivered as it came, in order, within
//   `holdMs`. A click, or the focus moved by the program, first delivers the held keys where
//   they were typed, and a scan never joins keys typed in two places.
// The timing rules are ScanBurstDetector's (core/scan_burst_detector.h).

#include "core/scan_burst_detector.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QQmlParserStatus>
#include <QSet>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <vector>

class QKeyEvent;
class QQuickWindow;

namespace corvane {

class ScanCatcher : public QObject, public QQmlParserStatus {
    Q_OBJECT
    QML_ELEMENT
    Q_INTERFACES(QQmlParserStatus)
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(QQuickItem* field READ field WRITE setField NOTIFY fieldChanged)
    Q_PROPERTY(QVariantList takeFrom READ takeFrom WRITE setTakeFrom NOTIFY takeFromChanged)
    // The longest gap between the keys of a scan.
    Q_PROPERTY(int maxGapMs READ maxGapMs WRITE setMaxGapMs NOTIFY timingChanged)
    // The fewest characters a scan has.
    Q_PROPERTY(int minLength READ minLength WRITE setMinLength NOTIFY timingChanged)
    // How long held-back keys wait for the next key before they are delivered.
    Q_PROPERTY(int holdMs READ holdMs WRITE setHoldMs NOTIFY timingChanged)

public:
    explicit ScanCatcher(QObject* parent = nullptr);
    ~ScanCatcher() override;

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled);
    QQuickItem* field() const;
    void setField(QQuickItem* field);
    QVariantList takeFrom() const { return takeFrom_; }
    void setTakeFrom(const QVariantList& items);
    int maxGapMs() const { return static_cast<int>(detector_.timing().maxGapMs); }
    void setMaxGapMs(int ms);
    int minLength() const { return detector_.timing().minLength; }
    void setMinLength(int length);
    int holdMs() const { return holdMs_; }
    void setHoldMs(int ms);

    void classBegin() override {}
    void componentComplete() override;

signals:
    void enabledChanged();
    void fieldChanged();
    void takeFromChanged();
    void timingChanged();
    // A scan: the code as the scanner typed it (not trimmed, possibly with control
    // characters; the receiver judges it).
    void scanned(const QString& code);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    enum class Mode { off, observe, hold };

    void attach();
    void setWindow(QQuickWindow* window);
    Mode modeFor() const;
    bool isTakeFrom(const QQuickItem* item) const;
    bool handlePress(QKeyEvent* event, Mode mode);
    bool handleRelease(QKeyEvent* event);
    void hold(const QKeyEvent* event);
    // Delivers the held keys: through the window, or straight to `target` when given.
    void release(QPointer<QQuickItem> target = {});
    void focusMoved();
    void drop();
    void retime(const ScanBurstTiming& timing);

    bool enabled_ = true;
    QPointer<QQuickItem> field_;
    QVariantList takeFrom_;
    QPointer<QQuickItem> page_;
    QPointer<QQuickWindow> window_;
    ScanBurstDetector detector_;
    int holdMs_ = 150;
    QTimer holdTimer_;
    // Keys held back, presses and their releases, in the order they came.
    std::vector<std::unique_ptr<QKeyEvent>> held_;
    // Keys pressed while held back whose release is held too.
    QSet<int> heldDown_;
    // Where the focus was when the first held key came.
    QPointer<QQuickItem> heldFor_;
    // Releases of a scan's keys (and of its Return) that are dropped when they come.
    QSet<int> dropReleases_;
    bool replaying_ = false;
    QMetaObject::Connection windowConnection_;
};

}  // namespace corvane
