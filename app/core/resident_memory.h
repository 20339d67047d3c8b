#pragma once

// The process's resident memory in KiB (VmRSS), or -1 where /proc does not tell.

#include <QByteArray>
#include <QFile>

namespace corvane {

inline long residentMemoryKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

}  // namespace corvane
