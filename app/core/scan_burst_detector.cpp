/*
 * Keeps a single run of typed text that each key either extends or restarts, and that Return reads
 * out and clears.
 */
#include "core/scan_burst_detector.h"

namespace corvane {

bool ScanBurstDetector::continues(qint64 timestampMs) const {
    if (keys_ == 0)
        return false;
    const qint64 gap = timestampMs - last_;
    // A timestamp going backwards (two input devices, a clock step) is not a pause.
    return gap <= timing_.maxGapMs;
}

void ScanBurstDetector::character(qint64 timestampMs, const QString& text) {
    if (text.isEmpty())
        return;
    if (!continues(timestampMs)) {
        run_.clear();
        keys_ = 0;
    }
    run_ += text;
    ++keys_;
    last_ = timestampMs;
}

std::optional<QString> ScanBurstDetector::finish(qint64 timestampMs) {
    std::optional<QString> code;
    // With the default timing, keys at 0, 10 and 20 ms and Return at 55 give a code; Return at 56
    // gives none.
    if (keys_ >= timing_.minLength && continues(timestampMs))
        code = run_;
    interrupt();
    return code;
}

void ScanBurstDetector::interrupt() {
    run_.clear();
    keys_ = 0;
    last_ = 0;
}

}  // namespace corvane
