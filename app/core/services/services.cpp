/*
 * Picks the UI services in use: the set given to setUiServices() wins, otherwise the real set,
 * built on the first call that needs it.
 */
#include "core/services/services.h"

#include "core/services/clipboard.h"
#include "core/services/dialogs.h"
#include "core/services/file_dialogs.h"
#include "core/services/notices.h"
#include "core/services/printing.h"
#include "core/services/progress.h"

#include <optional>

namespace corvane {

namespace {
std::optional<UiServices>& installed() {
    static std::optional<UiServices> services;
    return services;
}

const UiServices& realServices() {
    static SystemFileDialogs files;
    static SystemPrinting printing;
    static SystemClipboard clipboard;
    static const UiServices services{NoticeHost::instance(), DialogHost::instance(), &files, &printing, &clipboard,
                                           ProgressHost::instance()};
    return services;
}
}  // namespace

// The reference leads into the installed set: a later setUiServices() changes what it shows and
// resetUiServices() ends it, so keep the service pointers rather than the reference.
const UiServices& uiServices() {
    return installed() ? *installed() : realServices();
}

void setUiServices(const UiServices& services) {
    installed() = services;
}

void resetUiServices() {
    installed().reset();
}

}  // namespace corvane
