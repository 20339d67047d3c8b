#pragma once

#include <QSettings>
#include <QString>

#include <memory>

namespace corvane {

// Device-local key-value preferences in one INI file (by default in the user's
// config folder). Values are texts; an absent key reads as "".
class Preferences {
public:
    explicit Preferences(const QString& filePath);
    static QString defaultFilePath();

    QString getString(const QString& key) const;
    bool contains(const QString& key) const;
    // Writes and flushes; false when the file could not be written.
    bool setString(const QString& key, const QString& value);
    bool remove(const QString& key);
    QString filePath() const;

private:
    std::unique_ptr<QSettings> settings_;
};

// The process's preferences; tests point it at a temporary file first.
Preferences& preferences();
void setPreferencesFile(const QString& filePath);

}  // namespace corvane
