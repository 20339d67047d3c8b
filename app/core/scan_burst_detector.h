#pragma once

// Tells a USB scanner from a person at the keyboard. A scanner is a keyboard that types a
// whole code in a few milliseconds and presses Return; a person, even a fast one, leaves far
// longer gaps between keys. The detector is fed the key events' own timestamps (not the time
// they are handled, which a busy event loop bunches up) and answers, at Return, whether the
// characters since the last pause came as one scan.
//
//   ScanBurstDetector detector;
//   detector.character(event->timestamp(), event->text());   // printable keys
//   detector.interrupt();                                      // any other key
//   if (auto code = detector.finish(event->timestamp()))       // Return
//       takeScan(*code);
//
// Pure logic, no Qt event types: tested as a table of key timings. The QML side is
// `ScanCatcher` (core/scan_catcher.h).

#include <QString>
#include <QtGlobal>

#include <optional>

namespace corvane {

struct ScanBurstTiming {
    // The longest gap between two keys of one scan, and between its last key and Return.
    // Scanners send a key every 1–15 ms (some wireless ones up to 25 ms); people rarely go
    // below 60 ms, and never for a whole code.
    qint64 maxGapMs = 35;
    // Shorter runs are not taken as scans: two quick keys are a person's roll-over.
    int minLength = 3;
};

class ScanBurstDetector {
public:
    explicit ScanBurstDetector(ScanBurstTiming timing = {}) : timing_(timing) {}

    const ScanBurstTiming& timing() const { return timing_; }

    // A printable key (its text, usually one character) at `timestampMs`. A gap longer than
    // the timing's starts a new run with this key.
    void character(qint64 timestampMs, const QString& text);
    // Return (or Enter) at `timestampMs`: the run as a code when it came as a scan (long
    // enough, every gap short enough, Return right after it). The run is over either way.
    std::optional<QString> finish(qint64 timestampMs);
    // Any other key (arrows, Tab, a shortcut, a focus change): the run is broken.
    void interrupt();

    // The characters of the current run.
    const QString& pending() const { return run_; }
    // The current run already looks like a scan: at least two keys, all fast.
    bool inBurst() const { return keys_ >= 2; }
    // Whether a key at `timestampMs` would continue the current run.
    bool continues(qint64 timestampMs) const;

private:
    ScanBurstTiming timing_;
    QString run_;
    int keys_ = 0;
    qint64 last_ = 0;
};

}  // namespace corvane
