#pragma once
// Photos made ready for upload: decoded (upright, transparency on white), shrunk to 1280 on
// the long side and re-encoded as JPEG of at most 1 MB, lowering the quality first and the
// size after.

#include <QByteArray>
#include <QImage>
#include <QString>

#include <functional>
#include <stdexcept>

namespace corvane {

inline constexpr qint64 maxUploadImageBytes = 1048576;
inline constexpr int uploadImageLongSide = 1280;
// Refused before decoding: larger files, and headers announcing more pixels (a few bytes of
// PNG can claim gigabytes).
inline constexpr qint64 maxImageFileBytes = 100LL * 1024 * 1024;
inline constexpr qint64 maxImagePixels = 100'000'000;

// A picture that cannot be made ready; what() is the text shown to the user.
class ImageProcessingError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace imageMessages {
inline constexpr const char* unreadable = "Could not read that image. Try JPEG, PNG, or WebP.";
inline constexpr const char* stillTooLarge = "Image is still over 1 MB after compression. Try a smaller photo.";
inline constexpr const char* fileTooLarge = "That file is over 100 MB. Choose a smaller photo.";
inline constexpr const char* tooManyPixels = "That image is over 100 megapixels. Choose a smaller photo.";
}  // namespace imageMessages

// Encodes one picture as baseline JPEG at a quality (0-100); tests put a recorder here.
using JpegEncoder = std::function<QByteArray(const QImage& image, int quality)>;
QByteArray encodeJpeg(const QImage& image, int quality);

// The size a picture of `size` is shrunk to: 1280 on its long side, the other side rounded
// (at least 1 px); unchanged when it already fits.
QSize uploadBaseSize(QSize size);

// Upload-ready JPEG bytes; throws ImageProcessingError with the text to show.
QByteArray processImageForUpload(const QByteArray& bytes);
QByteArray processImageForUpload(const QByteArray& bytes, const JpegEncoder& encoder);

}  // namespace corvane
