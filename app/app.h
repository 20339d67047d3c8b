#pragma once

namespace corvane {

// The process entry: reads the env file, shows the configuration error page or creates the
// backend client and the application root, and runs the event loop.
int runApplication(int argc, char** argv);

}  // namespace corvane
