#include "core/error_text.h"

#include "core/state/async_value.h"

#include <supa/errors.h>

namespace corvane {

QString errorText(std::exception_ptr error) {
    if (!error)
        return {};
    try {
        std::rethrow_exception(error);
    } catch (const supa::Error& e) {
        return e.toString();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("Unknown error");
    }
}

namespace {
// Failed shared values read the same as a screen's error text, in the application and in
// every test, without each having to install it.
const bool kFormatterInstalled = (state::setErrorFormatter(&errorText), true);
}  // namespace

}  // namespace corvane
