/*
 * Asks the file service for one picture and hands back its bytes as they are. The name filter
 * comes from a fixed list of extensions, and nothing is decoded here, so a wrongly named file
 * passes.
 */
#include "core/image_source_picker.h"

#include "core/image_processing.h"
#include "core/services/file_dialogs.h"
#include "core/services/services.h"

namespace corvane {

QStringList imageNameFilters() {
    static const char* const extensions[] = {"jpg", "jpeg", "png", "gif", "bmp", "webp", "heic", "heif", "tif", "tiff"};
    QStringList patterns;
    for (const char* ext : extensions) {
        const QString e = QString::fromLatin1(ext);
        patterns << QStringLiteral("*.") + e << QStringLiteral("*.") + e.toUpper();
    }
    // One entry holds the twenty patterns, two for each extension, so the user need not switch
    // between picture kinds.
    return {QStringLiteral("Images (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')')};
}

QCoro::Task<std::optional<QByteArray>> pickImageBytes() {
    const QString title = QStringLiteral("Choose a photo");
    const QStringList filters = imageNameFilters();
    std::optional<OpenedFile> file;
    try {
        file = co_await uiServices().files->openFileUpTo(title, filters, maxImageFileBytes);
    } catch (const FileTooLargeError&) {
        // Becomes the error type that processing throws too, so one handler covers both steps.
        throw ImageProcessingError(imageMessages::fileTooLarge);
    }
    if (!file)
        co_return std::nullopt;
    // An empty file is still a choice: processing answers that it is no picture.
    const QByteArray bytes = file->bytes;
    co_return bytes;
}

}  // namespace corvane
