#pragma once
// Cleans application-supplied HTML for an e-mail body: an allow-list of formatting tags and
// attributes; script, style, frames, forms, objects and comments are dropped with their content;
// event handlers and non-http(s)/mailto links are dropped.
#include <string>

namespace corvane::functions {

std::string sanitizeHtml(const std::string& html);
// Text of sanitised HTML for the plain-text part (tags removed, a few entities decoded).
std::string htmlToText(const std::string& html);

}  // namespace corvane::functions
