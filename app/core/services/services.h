#pragma once

// The UI services screen states use. The application installs the real ones; tests install
// fakes (tests/support/fake_services.h) before creating a screen state.

namespace corvane {

class Notices;
class Dialogs;
class FileDialogs;
class Printing;
class Clipboard;
class Progress;

struct UiServices {
    Notices* notices = nullptr;
    Dialogs* dialogs = nullptr;
    FileDialogs* files = nullptr;
    Printing* printing = nullptr;
    Clipboard* clipboard = nullptr;
    Progress* progress = nullptr;
};

// The services in use; the real ones unless others were installed.
const UiServices& uiServices();
void setUiServices(const UiServices& services);
// Back to the real ones.
void resetUiServices();

}  // namespace corvane
