/*
 * Rewrites HTML through an allow-list and derives plain text from the result. sanitizeHtml() makes
 * one pass over the input and builds its output anew: tags are reassembled from a checked name and
 * checked attributes, and loose characters are escaped as needed. htmlToText() is meant to run on
 * that output, since its simpler tag scan depends on the escaping done there.
 */
#include "functions/html_sanitizer.h"

#include "core/util.h"
#include "mail/mailer.h"

#include <cctype>
#include <map>
#include <set>
#include <vector>

namespace corvane::functions {

namespace {

// A tag in neither this set nor the next loses only its markup and keeps its text:
// "<font>Hi</font>" becomes "Hi". Names must be lower case here, because lookups use the
// lower-cased name.
const std::set<std::string> kAllowedTags = {
    "a",  "b",  "blockquote", "br", "caption", "code", "div", "em",    "h1",    "h2", "h3", "h4", "h5", "h6",
    "hr", "i",  "li",         "ol", "p",       "pre",  "s",   "small", "span",  "strong", "sub", "sup",
    "table", "tbody", "td",   "tfoot", "th",   "thead", "tr", "u",     "ul"};
// Dropped together with everything up to their closing tag.
const std::set<std::string> kDroppedWithContent = {"script", "style",  "iframe", "frame",  "frameset", "object",
                                                   "embed",  "applet", "noscript", "template", "svg", "math",
                                                   "textarea", "select", "title", "head", "xmp", "noembed",
                                                   "noframes", "plaintext"};
const std::set<std::string> kAllowedAttributes = {"align", "colspan", "rowspan", "width", "height", "valign",
                                                  "border", "cellpadding", "cellspacing", "title", "style", "href"};

// One match rejects the whole style value, not just the offending declaration:
// "color:red;background:url(x)" loses its color too. Backslashes are refused because CSS escapes
// could spell the other words in a form this search does not see.
bool safeStyle(const std::string& v) {
    std::string l = toLower(v);
    for (const char* bad : {"expression", "url(", "javascript", "@import", "behavior", "\\", "<", ">"})
        if (l.find(bad) != std::string::npos) return false;
    return true;
}

// Requires an absolute link with one of three schemes, so relative links such as "/page" are
// refused. Case and surrounding blanks do not matter.
bool safeHref(const std::string& v) {
    std::string l = toLower(trim(v));
    return startsWith(l, "https://") || startsWith(l, "http://") || startsWith(l, "mailto:");
}

// Finds the '>' that ends a tag, passing over any inside quotes: in <a title="1>0"> the second one
// is returned. A quote that is never closed hides every later '>', and the result is npos.
std::size_t skipTagEnd(const std::string& s, std::size_t i) {
    char quote = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (quote) {
            if (c == quote) quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    return std::string::npos;
}

// Attributes of a tag body (between the name and '>'), names lower-cased, values raw.
std::vector<std::pair<std::string, std::string>> parseAttributes(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> out;
    std::size_t i = 0;
    while (i < body.size()) {
        while (i < body.size() && (std::isspace(static_cast<unsigned char>(body[i])) || body[i] == '/')) ++i;
        std::size_t start = i;
        while (i < body.size() && !std::isspace(static_cast<unsigned char>(body[i])) && body[i] != '=' && body[i] != '/')
            ++i;
        std::string name = toLower(body.substr(start, i - start));
        while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i]))) ++i;
        std::string value;
        if (i < body.size() && body[i] == '=') {
            ++i;
            while (i < body.size() && std::isspace(static_cast<unsigned char>(body[i]))) ++i;
            if (i < body.size() && (body[i] == '"' || body[i] == '\'')) {
                char q = body[i++];
                auto end = body.find(q, i);
                // An unclosed quote takes the rest of the body as its value. i then ends up one
                // past the size, which the loop conditions tolerate.
                if (end == std::string::npos) end = body.size();
                value = body.substr(i, end - i);
                i = end + 1;
            } else {
                std::size_t vs = i;
                while (i < body.size() && !std::isspace(static_cast<unsigned char>(body[i]))) ++i;
                value = body.substr(vs, i - vs);
            }
        }
        if (!name.empty()) out.emplace_back(name, value);
        // i still equals start only when trailing blanks or slashes ran to the end of the body.
        // The step keeps every pass moving forward.
        if (i == start) ++i;
    }
    return out;
}

// Re-escapes an attribute value without double-escaping its entities.
std::string attributeValue(const std::string& v) {
    // The caller wraps values in double quotes, so a value that came in single quotes, such as
    // 'say "hi"', must have its inner quotes escaped. '&' is left alone, which keeps an existing
    // "&amp;" intact.
    std::string out;
    for (char c : v) {
        switch (c) {
            case '"': out += "&quot;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            default: out += c;
        }
    }
    return out;
}

// Expects s[i] to be '&' and accepts 1 to 32 letters or digits, optionally after '#', followed by
// ';'. "&#39;" passes, while the '&' in "AT&T" and in "&;" does not. Only the form is checked, not
// whether the name exists.
bool isEntity(const std::string& s, std::size_t i) {
    std::size_t j = i + 1;
    if (j < s.size() && s[j] == '#') ++j;
    std::size_t start = j;
    while (j < s.size() && j - start < 32 && std::isalnum(static_cast<unsigned char>(s[j]))) ++j;
    return j > start && j < s.size() && s[j] == ';';
}

}  // namespace

std::string sanitizeHtml(const std::string& s) {
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0;
    while (i < s.size()) {
        char c = s[i];
        if (c == '<') {
            // A comment without an end drops the rest of the input.
            if (s.compare(i, 4, "<!--") == 0) {
                auto end = s.find("-->", i + 4);
                i = end == std::string::npos ? s.size() : end + 3;
                continue;
            }
            std::size_t j = i + 1;
            bool closing = j < s.size() && s[j] == '/';
            if (closing) ++j;
            std::size_t nameStart = j;
            while (j < s.size() && std::isalnum(static_cast<unsigned char>(s[j]))) ++j;
            std::string name = toLower(s.substr(nameStart, j - nameStart));
            bool markup = !name.empty() && std::isalpha(static_cast<unsigned char>(name[0]));
            // A '<' that starts neither a tag nor a declaration is ordinary text: "1 < 2" becomes
            // "1 &lt; 2". Only this one character is consumed, and scanning goes on right after
            // it.
            if (!markup && !(j < s.size() && (s[j] == '!' || s[j] == '?'))) {
                out += "&lt;";
                ++i;
                continue;
            }
            std::size_t end = skipTagEnd(s, j);
            if (end == std::string::npos) break;  // an unfinished tag: drop the rest
            if (!markup) {                         // <!doctype>, <?xml?>, stray declarations
                i = end + 1;
                continue;
            }
            i = end + 1;
            if (kDroppedWithContent.count(name)) {
                // A stray closing tag or a self-closed one has no content to skip, so only the tag
                // itself goes. Otherwise everything up to the matching closing tag is skipped, or
                // the rest of the input if there is none.
                if (!closing && s[end - 1] != '/') {
                    std::string lower = toLower(s.substr(i));
                    // close is an offset into the copy that begins at i, so i has to be added back
                    // before it is used on s.
                    auto close = lower.find("</" + name);
                    if (close == std::string::npos) {
                        i = s.size();
                    } else {
                        auto closeEnd = skipTagEnd(s, i + close);
                        i = closeEnd == std::string::npos ? s.size() : closeEnd + 1;
                    }
                }
                continue;
            }
            if (!kAllowedTags.count(name)) continue;
            // Closing tags are written without whatever else stood in them, and are not matched
            // against opening tags.
            if (closing) {
                out += "</" + name + ">";
                continue;
            }
            out += "<" + name;
            for (auto& [attr, value] : parseAttributes(s.substr(j, end - j))) {
                if (!kAllowedAttributes.count(attr)) continue;
                // A refused attribute is left out while its tag stays, so a link with an
                // unsupported scheme still shows its text. "href" is kept on "a" only.
                if (attr == "href" && (name != "a" || !safeHref(value))) continue;
                if (attr == "style" && !safeStyle(value)) continue;
                out += " " + attr + "=\"" + attributeValue(value) + "\"";
            }
            out += ">";
            continue;
        }
        // An '&' that already begins an entity is kept, so "&lt;" is not turned into "&amp;lt;".
        // NUL bytes are dropped.
        if (c == '>') out += "&gt;";
        else if (c == '&') out += isEntity(s, i) ? "&" : "&amp;";
        else if (c != '\0') out += c;
        ++i;
    }
    return out;
}

// Treats each '<' as the start of a tag and the next '>' as its end, without looking at quotes.
// This holds for sanitized input, where '>' inside attribute values has become "&gt;".
std::string htmlToText(const std::string& html) {
    std::string out;
    bool inTag = false;
    std::string tag;
    for (std::size_t i = 0; i < html.size(); ++i) {
        char c = html[i];
        if (inTag) {
            if (c != '>') {
                tag += c;
                continue;
            }
            inTag = false;
            std::string t = toLower(tag);
            // Reduces the tag to its name: "td align=..." gives "td" and "br/" gives "br". The
            // size test keeps a lone "/" from becoming empty.
            t = t.substr(0, t.find_first_of(" \t\r\n"));
            if (t.size() > 1 && t.back() == '/') t.pop_back();
            // Breaks come from closing tags, plus "br" and "hr", so "<p>A</p><p>B</p>" gives A and
            // B on separate lines with no blank line before A. Closing cells add a tab, which
            // keeps table columns apart.
            if (t == "br" || t == "/p" || t == "/tr" || t == "/div" || t == "/li" || t == "/h1" || t == "/h2" ||
                t == "/h3" || t == "hr")
                out += "\n";
            else if (t == "/td" || t == "/th")
                out += "\t";
            continue;
        }
        if (c == '<') {
            inTag = true;
            tag.clear();
            continue;
        }
        if (c == '&') {
            static const std::map<std::string, std::string> entities = {
                {"&amp;", "&"}, {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}};
            bool done = false;
            // Each entity is decoded once, because i moves past it: "&amp;lt;" gives "&lt;", not
            // "<". The step is one short of the entity's length since the for loop adds the last
            // one. Entities not in the table are copied unchanged.
            for (auto& [e, v] : entities)
                if (html.compare(i, e.size(), e) == 0) {
                    out += v;
                    i += e.size() - 1;
                    done = true;
                    break;
                }
            if (done) continue;
        }
        out += c;
    }
    return out;
}

}  // namespace corvane::functions
