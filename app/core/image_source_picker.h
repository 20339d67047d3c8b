#pragma once
// Choosing a picture file on the device.

#include <QByteArray>
#include <QStringList>

#include <QCoro/QCoroTask>

#include <optional>

namespace corvane {

// The chooser's filter: every picture extension, in lower and upper case (file choosers on
// Linux match case-sensitively).
QStringList imageNameFilters();

// Lets the user choose one picture file; its bytes, or none when cancelled. A file over
// 100 MB is refused before it is read (ImageProcessingError with the text to show).
QCoro::Task<std::optional<QByteArray>> pickImageBytes();

}  // namespace corvane
