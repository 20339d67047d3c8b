/*
 * Stores text preferences in an INI file through QSettings and keeps one shared instance for the
 * process. Writes go to disk before they return. preferences() creates the instance on first use,
 * unless setPreferencesFile has already chosen a file.
 */
#include "core/preferences.h"

#include <QDir>
#include <QStandardPaths>

namespace corvane {

Preferences::Preferences(const QString& filePath)
    : settings_(std::make_unique<QSettings>(filePath, QSettings::IniFormat)) {}

QString Preferences::defaultFilePath() {
    QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return QDir(dir).filePath(QStringLiteral("corvane/preferences.ini"));
}

QString Preferences::getString(const QString& key) const {
    return settings_->value(key).toString();
}

bool Preferences::contains(const QString& key) const {
    return settings_->contains(key);
}

bool Preferences::setString(const QString& key, const QString& value) {
    settings_->setValue(key, value);
    // setValue only changes the copy in memory; sync writes it out, so the status read afterwards
    // reflects the write.
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

bool Preferences::remove(const QString& key) {
    settings_->remove(key);
    settings_->sync();
    return settings_->status() == QSettings::NoError;
}

QString Preferences::filePath() const {
    return settings_->fileName();
}

namespace {
std::unique_ptr<Preferences>& instance() {
    static std::unique_ptr<Preferences> prefs;
    return prefs;
}
}  // namespace

Preferences& preferences() {
    // Created lazily, so a file set beforehand keeps the default path from being opened.
    if (!instance())
        instance() = std::make_unique<Preferences>(Preferences::defaultFilePath());
    return *instance();
}

void setPreferencesFile(const QString& filePath) {
    // Replacing the instance destroys the previous one, so references obtained earlier from
    // preferences() must not be used afterwards.
    instance() = std::make_unique<Preferences>(filePath);
}

}  // namespace corvane
