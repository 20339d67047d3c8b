#pragma once
// Plain request/response values passed between the Beast layer and the services, so that the
// services compile without Beast.
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace corvane {

struct HttpRequest {
    std::string method;  // upper case
    std::string path;    // percent-encoded, without the query
    std::string query;   // after '?', percent-encoded
    std::map<std::string, std::string> headers;  // lower-case names
    std::string body;
    std::string remoteAddress;

    std::string header(const std::string& lowerName) const {
        auto it = headers.find(lowerName);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct HttpResponse {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;

    static HttpResponse json(int status, std::string body) {
        HttpResponse r;
        r.status = status;
        r.headers.emplace_back("Content-Type", "application/json; charset=utf-8");
        r.body = std::move(body);
        return r;
    }
};

}  // namespace corvane
