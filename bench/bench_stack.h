#pragma once
// A throwaway local stack for a benchmark run: started with the test-stack script in the
// bench's own folder (CORVANE_BENCH_STACK_DIR) and stopped at the end.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>

namespace bench {

struct Stack {
    std::string url, anon, databaseUrl;
    int port = 0;
};

inline Stack startStack() {
    std::string cmd = std::string("bash ") + CORVANE_TEST_STACK_SCRIPT + " up " + CORVANE_BENCH_STACK_DIR + " " +
                      CORVANE_SERVER_BINARY + " >/dev/null";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("stack did not start");
    std::ifstream in(std::string(CORVANE_BENCH_STACK_DIR) + "/env");
    Stack s;
    for (std::string line; std::getline(in, line);) {
        auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        if (k == "SUPABASE_URL") s.url = v;
        if (k == "SUPABASE_ANON_KEY") s.anon = v;
        if (k == "DATABASE_URL") s.databaseUrl = v;
    }
    s.port = std::stoi(s.url.substr(s.url.rfind(':') + 1));
    return s;
}

inline void stopStack() {
    std::string cmd = std::string("bash ") + CORVANE_TEST_STACK_SCRIPT + " down " + CORVANE_BENCH_STACK_DIR;
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "stack did not stop cleanly\n");
}

}  // namespace bench
