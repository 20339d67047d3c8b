/*
 * Parses the parts of a REST query string, and the Prefer header, into plain structs.
 * parseQueryString splits and decodes the raw string; the other entry points take one value each
 * and walk it with a position. Quoted text goes through readQuoted, bracketed lists through
 * readList, and operators through applyOperator and then, except for in, normaliseOperand, so
 * plain filters and logic trees accept the same operators. SelectParser and LogicParser are
 * recursive descent parsers that live for one call. Malformed grammar is thrown as the error
 * parseError builds, while percentDecode and parsePrefer accept any input.
 */
#include "query_grammar.h"

#include <algorithm>
#include <cctype>

#include "api_error.h"

namespace rest {

namespace {

// Gives -1 for a character that is not a hex digit; percentDecode tests for that before it
// combines two digits.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::string lower(std::string_view s) {
    std::string out(s);
    // The unsigned char parameter keeps bytes above 127 from reaching tolower as negative values,
    // which would be undefined behaviour.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string trim(std::string_view s) {
    size_t b = 0, e = s.size();
    while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
    while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
    return std::string(s.substr(b, e - b));
}

// The one list of accepted operators: applyOperator checks against it, and opsList prints it in
// this order in error messages.
const std::vector<std::string>& knownOps() {
    static const std::vector<std::string> ops = {"eq", "neq", "gt", "gte", "lt", "lte", "like", "ilike",
                                                 "match", "imatch", "in", "is", "isdistinct", "cs", "cd",
                                                 "ov", "fts", "plfts", "phfts", "wfts"};
    return ops;
}

std::string opsList() {
    std::string s;
    for (const auto& op : knownOps()) s += (s.empty() ? "" : ", ") + op;
    return s;
}

// Reads a double-quoted string starting at text[pos] == '"'; leaves pos after the closing quote.
bool readQuoted(std::string_view text, size_t& pos, std::string& out) {
    // Only a quote and a backslash can be escaped, so "a\"b" reads as a"b, while \n stays as two
    // characters. False means the text ended before a closing quote; out then holds a partial
    // value.
    ++pos;
    out.clear();
    while (pos < text.size()) {
        char c = text[pos];
        if (c == '\\' && pos + 1 < text.size()) {
            char n = text[pos + 1];
            if (n == '"' || n == '\\') {
                out += n;
            } else {
                out += c;
                out += n;
            }
            pos += 2;
            continue;
        }
        if (c == '"') {
            ++pos;
            return true;
        }
        out += c;
        ++pos;
    }
    return false;
}

// Nesting deeper than any real request is refused before it can exhaust the stack.
constexpr int kMaxDepth = 32;

// A * stands for % so that a client need not percent-encode the wildcard; a % already in the value
// is kept.
std::string likePattern(std::string v) {
    std::replace(v.begin(), v.end(), '*', '%');
    return v;
}

// Splits "op" or "fts(english)" and checks the operator name.
void applyOperator(Filter& f, std::string_view opText, const std::string& whole, const char* what) {
    std::string op(opText);
    auto paren = op.find('(');
    if (paren != std::string::npos) {
        if (op.back() != ')') throw parseError(what, whole, "unexpected \"(\" in operator");
        // For fts(english) the bracket is at 3 and the length is 12, so 12 - 3 - 2 = 7 characters
        // from position 4 give the language.
        f.language = op.substr(paren + 1, op.size() - paren - 2);
        op = op.substr(0, paren);
        if (op != "fts" && op != "plfts" && op != "phfts" && op != "wfts")
            throw parseError(what, whole, "a language is only allowed for full-text operators");
    }
    // The name is checked after the language is cut off, and f.op is set only once the name is
    // known to be valid.
    if (std::find(knownOps().begin(), knownOps().end(), op) == knownOps().end())
        throw parseError(what, whole, "unexpected \"" + op + "\" expecting \"not\" or operator (" + opsList() + ")");
    f.op = op;
}

void normaliseOperand(Filter& f, const std::string& whole, const char* what) {
    if (f.op == "is") {
        // Case is ignored and the lower-case form is stored, so NULL and null give the same
        // operand.
        std::string v = lower(f.value);
        if (v != "null" && v != "not_null" && v != "true" && v != "false" && v != "unknown")
            throw parseError(what, whole, "unexpected \"" + f.value + "\" expecting null, not_null, true, false or unknown");
        f.value = v;
    } else if (f.op == "like" || f.op == "ilike") {
        f.value = likePattern(f.value);
    }
}

// Parses "(a,b)" starting at text[pos] == '('; leaves pos after ')'.
std::vector<std::string> readList(std::string_view text, size_t& pos, const std::string& whole, const char* what) {
    std::vector<std::string> items;
    if (pos >= text.size() || text[pos] != '(') throw parseError(what, whole, "expecting \"(\"");
    ++pos;
    // Brackets with nothing between them are an empty list, whereas (a,) holds two items, a and an
    // empty string, because an item is read after every comma.
    if (pos < text.size() && text[pos] == ')') {
        ++pos;
        return items;
    }
    while (true) {
        std::string item;
        if (pos < text.size() && text[pos] == '"') {
            if (!readQuoted(text, pos, item)) throw parseError(what, whole, "unterminated quoted value");
        } else {
            while (pos < text.size() && text[pos] != ',' && text[pos] != ')') item += text[pos++];
        }
        items.push_back(std::move(item));
        if (pos >= text.size()) throw parseError(what, whole, "unexpected end of input expecting \",\" or \")\"");
        if (text[pos] == ')') {
            ++pos;
            return items;
        }
        // Only a quoted item can be followed by another character here, as in ("a"b), since an
        // unquoted one runs up to a comma or a closing bracket.
        if (text[pos] != ',') throw parseError(what, whole, "unexpected \"" + std::string(1, text[pos]) + "\" expecting \",\" or \")\"");
        ++pos;
    }
}

// Recursive descent over a select list: list() calls item(), which calls list() again for the
// children of an embed. They share p_, the next unread position in t_, and depth_, the number of
// embeds now open. fail() throws, so neither is restored after an error. whole_ is a view of the
// caller's text, which must outlive the parser; it keeps the whitespace for error messages, while
// t_ has it removed.
class SelectParser {
public:
    explicit SelectParser(std::string_view text) : whole_(text) {
        // Whitespace outside double quotes carries no meaning.
        bool quoted = false;
        for (char c : text) {
            if (c == '"') quoted = !quoted;
            if (!quoted && std::isspace(static_cast<unsigned char>(c))) continue;
            t_ += c;
        }
    }

    std::vector<SelectItem> parse() {
        // Empty or blank text selects all columns, as * does.
        if (t_.empty()) return {SelectItem{SelectItem::Kind::Star, "*"}};
        auto items = list();
        // list() stops at the first character it cannot use, so a stray bracket as in "a)" is
        // caught here.
        if (p_ != t_.size()) fail("unexpected \"" + std::string(1, t_[p_]) + "\" expecting \",\" or end of input");
        return items;
    }

private:
    [[noreturn]] void fail(const std::string& details) { throw parseError("select", std::string(whole_), details); }

    std::vector<SelectItem> list() {
        std::vector<SelectItem> items;
        while (true) {
            // An item is read after every comma, which makes a trailing comma an error: name()
            // then finds nothing to read.
            items.push_back(item());
            if (p_ < t_.size() && t_[p_] == ',') {
                ++p_;
                continue;
            }
            return items;
        }
    }

    std::string name() {
        std::string out;
        if (p_ < t_.size() && t_[p_] == '"') {
            if (!readQuoted(t_, p_, out)) fail("unterminated quoted identifier");
            return out;
        }
        while (p_ < t_.size()) {
            char c = t_[p_];
            // These characters end an unquoted name; a dot or the arrows of a JSON path stay part
            // of it.
            if (c == ',' || c == '(' || c == ')' || c == ':' || c == '!' || c == '"') break;
            out += c;
            ++p_;
        }
        if (out.empty()) fail(p_ < t_.size() ? "unexpected \"" + std::string(1, t_[p_]) + "\" expecting field name"
                                             : "unexpected end of input expecting field name");
        return out;
    }

    SelectItem item() {
        SelectItem it;
        if (p_ < t_.size() && t_[p_] == '*') {
            ++p_;
            it.kind = SelectItem::Kind::Star;
            it.name = "*";
            return it;
        }
        it.name = name();
        // One colon ends an alias and two start a cast, hence the look at the next character. For
        // total:amount::text the alias is total, the name amount and the cast text.
        if (p_ + 1 < t_.size() && t_[p_] == ':' && t_[p_ + 1] != ':') {
            ++p_;
            it.alias = it.name;
            it.name = name();
        } else if (p_ + 1 == t_.size() && t_[p_] == ':') {
            fail("unexpected end of input expecting field name");
        }
        // The words inner and left set the join and any other word is the hint, so
        // author!fk!inner(name) has the hint fk and inner set. A second hint is refused.
        while (p_ < t_.size() && t_[p_] == '!') {
            ++p_;
            std::string h = name();
            if (h == "inner") it.inner = true;
            else if (h == "left") it.inner = false;
            else if (it.hint.empty()) it.hint = h;
            else fail("only one relationship hint is allowed");
        }
        if (p_ < t_.size() && t_[p_] == '(') {
            ++p_;
            it.kind = SelectItem::Kind::Embed;
            // Counted before the recursive call and taken back on both ways out, so embeds side by
            // side do not add up; the 33rd nested level is refused.
            if (++depth_ > kMaxDepth) fail("embedded resources are nested too deeply");
            if (p_ < t_.size() && t_[p_] == ')') {
                --depth_;
                ++p_;  // empty embed: only used for filtering
                return it;
            }
            it.children = list();
            if (p_ >= t_.size() || t_[p_] != ')') fail("expecting \")\" closing the embedded resource " + it.name);
            ++p_;
            --depth_;
            return it;
        }
        if (!it.hint.empty() || it.inner) fail("a relationship hint needs an embedded resource");
        if (p_ + 1 < t_.size() && t_[p_] == ':' && t_[p_ + 1] == ':') {
            // Only letters, digits and underscores are taken, so a::int[] stops at the square
            // bracket and ends in an error.
            p_ += 2;
            while (p_ < t_.size() && (std::isalnum(static_cast<unsigned char>(t_[p_])) || t_[p_] == '_'))
                it.cast += t_[p_++];
            if (it.cast.empty()) fail("expecting a type name after \"::\"");
        }
        return it;
    }

    std::string_view whole_;
    std::string t_;
    size_t p_ = 0;
    int depth_ = 0;
};

// Recursive descent over a logic tree: group() reads a bracketed list and node() one member of it,
// either a leaf filter or another group. p_ never passes the end of t_, which consume() relies on
// because substr throws beyond it. t_ is a view of the caller's text, which must outlive the
// parser; whole_ is a copy for error messages.
class LogicParser {
public:
    explicit LogicParser(std::string_view text) : t_(text), whole_(text) {}

    LogicNode parse(bool isOr, bool negate) {
        LogicNode root;
        root.kind = isOr ? LogicNode::Kind::Or : LogicNode::Kind::And;
        root.negate = negate;
        root.children = group();
        if (p_ != t_.size()) fail("unexpected \"" + std::string(1, t_[p_]) + "\" expecting end of input");
        return root;
    }

private:
    [[noreturn]] void fail(const std::string& details) { throw parseError("logic tree", whole_, details); }

    std::vector<LogicNode> group() {
        if (p_ >= t_.size() || t_[p_] != '(') fail("expecting \"(\"");
        // The outermost brackets count as level one, so 32 levels pass and the next one is
        // refused.
        if (++depth_ > kMaxDepth) fail("logic tree is nested too deeply");
        ++p_;
        std::vector<LogicNode> nodes;
        while (true) {
            // At least one member is required: () fails in node() with a missing field name.
            nodes.push_back(node());
            if (p_ >= t_.size()) fail("unexpected end of input expecting \",\" or \")\"");
            if (t_[p_] == ')') {
                ++p_;
                --depth_;
                return nodes;
            }
            if (t_[p_] != ',') fail("unexpected \"" + std::string(1, t_[p_]) + "\" expecting \",\" or \")\"");
            ++p_;
        }
    }

    bool consume(std::string_view s) {
        // Near the end of the text substr returns fewer characters, which compare unequal, so no
        // length check is needed.
        if (t_.substr(p_, s.size()) == s) {
            p_ += s.size();
            return true;
        }
        return false;
    }

    std::string token() {
        std::string out;
        if (p_ < t_.size() && t_[p_] == '"') {
            if (!readQuoted(t_, p_, out)) fail("unterminated quoted identifier");
            return out;
        }
        while (p_ < t_.size() && t_[p_] != '.' && t_[p_] != ',' && t_[p_] != ')' && t_[p_] != '(') out += t_[p_++];
        return out;
    }

    LogicNode node() {
        size_t start = p_;
        bool negate = consume("not.");
        for (const char* kw : {"and(", "or("}) {
            if (t_.substr(p_, std::char_traits<char>::length(kw)) == kw) {
                LogicNode n;
                n.kind = kw[0] == 'a' ? LogicNode::Kind::And : LogicNode::Kind::Or;
                n.negate = negate;
                // Steps over the word but not its bracket, because group() expects to find the
                // bracket itself.
                p_ += std::char_traits<char>::length(kw) - 1;
                n.children = group();
                return n;
            }
        }
        // For not.eq.5 the prefix is given back, and the leaf gets the column not, the operator eq
        // and the value 5.
        if (negate) p_ = start;  // "not" may be a column name; "not." never prefixes a leaf here
        LogicNode n;
        n.filter.column = token();
        if (n.filter.column.empty()) fail("expecting field name");
        if (!consume(".")) fail("expecting \".\" after field " + n.filter.column);
        if (consume("not.")) n.filter.negate = true;
        std::string op;
        // A dot ends the operator, but text between brackets is copied whole, so fts(a.b) stays in
        // one piece for applyOperator to split.
        while (p_ < t_.size() && t_[p_] != '.' && t_[p_] != ',' && t_[p_] != ')') {
            op += t_[p_];
            if (t_[p_++] == '(') {  // fts(lang)
                while (p_ < t_.size() && t_[p_] != ')') op += t_[p_++];
                if (p_ < t_.size()) op += t_[p_++];
            }
        }
        applyOperator(n.filter, op, whole_, "logic tree");
        if (!consume(".")) fail("expecting \".\" and a value after operator " + op);
        // The operand of in has its own brackets and commas, which value() would take for the end
        // of the leaf, so it is read separately.
        if (n.filter.op == "in") {
            n.filter.list = readList(t_, p_, whole_, "logic tree");
            return n;
        }
        n.filter.value = value();
        normaliseOperand(n.filter, whole_, "logic tree");
        return n;
    }

    // An unquoted value ends at a comma or a closing bracket, so a value that contains either must
    // be quoted.
    std::string value() {
        std::string out;
        if (p_ < t_.size() && t_[p_] == '"') {
            if (!readQuoted(t_, p_, out)) fail("unterminated quoted value");
            return out;
        }
        if (p_ < t_.size() && t_[p_] == '{') {  // array literal keeps its commas
            // Braces are counted so that {{1,2},{3,4}} is read up to its last brace. If one is
            // missing, the value runs to the end of the text and group() reports the error.
            int depth = 0;
            while (p_ < t_.size()) {
                char c = t_[p_++];
                out += c;
                if (c == '{') ++depth;
                if (c == '}' && --depth == 0) break;
            }
            return out;
        }
        while (p_ < t_.size() && t_[p_] != ',' && t_[p_] != ')') out += t_[p_++];
        return out;
    }

    std::string_view t_;
    std::string whole_;
    size_t p_ = 0;
    int depth_ = 0;
};

}  // namespace

// A % without two hex digits after it is kept, so 100% and %zz pass unchanged. A + becomes a space
// only on request; RestService::handle turns that off for the path.
std::string percentDecode(std::string_view in, bool plusIsSpace) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char c = in[i];
        if (c == '%' && i + 2 < in.size() && hexValue(in[i + 1]) >= 0 && hexValue(in[i + 2]) >= 0) {
            out += static_cast<char>(hexValue(in[i + 1]) * 16 + hexValue(in[i + 2]));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> parseQueryString(std::string_view raw) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t pos = 0;
    while (pos <= raw.size()) {
        // Splitting comes before decoding, so %26 or %3D inside a value stays data and does not
        // separate anything.
        size_t amp = raw.find('&', pos);
        if (amp == std::string_view::npos) amp = raw.size();
        std::string_view part = raw.substr(pos, amp - pos);
        if (!part.empty()) {
            // Only the first = separates, so a=b=c gives the value b=c; a key without = gets an
            // empty value.
            size_t eq = part.find('=');
            if (eq == std::string_view::npos) out.emplace_back(percentDecode(part), "");
            else out.emplace_back(percentDecode(part.substr(0, eq)), percentDecode(part.substr(eq + 1)));
        }
        pos = amp + 1;
    }
    return out;
}

std::vector<SelectItem> parseSelect(std::string_view text) { return SelectParser(text).parse(); }

// Cuts the value into an optional not., an operator and an operand. Unlike a leaf in a logic tree,
// the operand keeps its commas, brackets and quotes: eq.a,b has the value a,b.
Filter parseFilter(const std::string& column, std::string_view value) {
    std::string whole(value);
    Filter f;
    f.column = column;
    std::string_view rest = value;
    if (rest.substr(0, 4) == "not.") {
        f.negate = true;
        rest.remove_prefix(4);
    }
    size_t dot = rest.find('.');
    size_t paren = rest.find('(');
    // npos is the largest size_t, so this also holds when there is no dot at all. In
    // fts(english).cat the bracket closes at 11 and the dot is found at 12; in eq.f(x) the dot
    // comes first and the brackets belong to the value.
    if (paren != std::string_view::npos && paren < dot) {  // fts(lang).value: the language may hold no dot
        size_t close = rest.find(')', paren);
        if (close == std::string_view::npos) throw parseError("filter", whole, "unterminated \"(\" in operator");
        dot = rest.find('.', close);
    }
    if (dot == std::string_view::npos)
        throw parseError("filter", whole, "unexpected end of input expecting \"not\" or operator (" + opsList() + ")");
    applyOperator(f, rest.substr(0, dot), whole, "filter");
    rest.remove_prefix(dot + 1);
    if (f.op == "in") {
        size_t pos = 0;
        f.list = readList(rest, pos, whole, "filter");
        // readList stops after its own closing bracket, so in.(1,2)x leaves an x that has to be
        // refused here.
        if (pos != rest.size()) throw parseError("filter", whole, "unexpected text after \")\"");
        return f;
    }
    f.value = std::string(rest);
    normaliseOperand(f, whole, "filter");
    return f;
}

LogicNode parseLogicTree(bool isOr, bool negate, std::string_view value) {
    return LogicParser(value).parse(isOr, negate);
}

std::vector<std::string> parseInList(std::string_view value) {
    size_t pos = 0;
    std::string whole(value);
    auto items = readList(value, pos, whole, "filter");
    if (pos != value.size()) throw parseError("filter", whole, "unexpected text after \")\"");
    return items;
}

// Reads terms such as age.desc.nullslast,name. Modifiers may come in any order and the last of a
// kind wins; without them a term keeps the defaults of OrderTerm. Empty text gives no terms.
std::vector<OrderTerm> parseOrder(std::string_view text) {
    std::vector<OrderTerm> terms;
    std::string whole(text);
    size_t pos = 0;
    while (pos < text.size()) {
        OrderTerm term;
        if (text[pos] == '"') {
            if (!readQuoted(text, pos, term.column)) throw parseError("order", whole, "unterminated quoted identifier");
        } else {
            while (pos < text.size() && text[pos] != '.' && text[pos] != ',') term.column += text[pos++];
        }
        term.column = trim(term.column);
        if (term.column.empty()) throw parseError("order", whole, "expecting field name");
        while (pos < text.size() && text[pos] == '.') {
            ++pos;
            std::string mod;
            while (pos < text.size() && text[pos] != '.' && text[pos] != ',') mod += text[pos++];
            if (mod == "asc") term.desc = false;
            else if (mod == "desc") term.desc = true;
            else if (mod == "nullsfirst") term.nulls = OrderTerm::Nulls::First;
            else if (mod == "nullslast") term.nulls = OrderTerm::Nulls::Last;
            else throw parseError("order", whole, "unexpected \"" + mod + "\" expecting \"asc\", \"desc\", \"nullsfirst\" or \"nullslast\"");
        }
        if (pos < text.size()) {
            // Only a quoted name can be followed by some other character here, because the
            // unquoted loops stop at a dot or a comma.
            if (text[pos] != ',') throw parseError("order", whole, "expecting \",\"");
            ++pos;
            // Without this check the outer loop would simply end after a trailing comma.
            if (pos == text.size()) throw parseError("order", whole, "unexpected end of input expecting field name");
        }
        terms.push_back(std::move(term));
    }
    return terms;
}

std::vector<std::string> parseColumnList(std::string_view text) {
    std::vector<std::string> cols;
    std::string whole(text);
    size_t pos = 0;
    while (pos < text.size()) {
        std::string col;
        if (text[pos] == '"') {
            if (!readQuoted(text, pos, col)) throw parseError("columns", whole, "unterminated quoted identifier");
        } else {
            while (pos < text.size() && text[pos] != ',') col += text[pos++];
            // Only unquoted names are trimmed; inside quotes, outer spaces are part of the name.
            col = trim(col);
        }
        if (col.empty()) throw parseError("columns", whole, "expecting column name");
        cols.push_back(std::move(col));
        if (pos < text.size()) {
            if (text[pos] != ',') throw parseError("columns", whole, "expecting \",\"");
            ++pos;
        }
    }
    return cols;
}

// Takes the items from left to right, so a later one overrides an earlier one for the same
// setting. Unknown items are only collected; RestService::handle refuses them once the whole
// header is read, so handling=strict works at any place in it.
Preferences parsePrefer(std::string_view header) {
    Preferences p;
    size_t pos = 0;
    while (pos <= header.size()) {
        size_t comma = header.find(',', pos);
        if (comma == std::string_view::npos) comma = header.size();
        std::string item = trim(header.substr(pos, comma - pos));
        pos = comma + 1;
        bool known = true;
        if (item == "return=minimal") p.ret = Preferences::Return::Minimal;
        else if (item == "return=representation") p.ret = Preferences::Return::Representation;
        else if (item == "return=headers-only") p.ret = Preferences::Return::HeadersOnly;
        else if (item == "count=exact" || item == "count=planned" || item == "count=estimated") p.countExact = true;
        else if (item == "resolution=merge-duplicates") p.resolution = Preferences::Resolution::MergeDuplicates;
        else if (item == "resolution=ignore-duplicates") p.resolution = Preferences::Resolution::IgnoreDuplicates;
        else if (item == "missing=default") p.missingDefault = true;
        else if (item == "tx=rollback") p.txRollback = true;
        else if (item == "tx=commit") p.txRollback = false;
        else if (item == "handling=strict") p.strict = true;
        else if (item == "handling=lenient") p.strict = false;
        else known = false;  // unknown preferences are ignored unless handling=strict
        // handling=lenient is recognised but not reported as applied; empty items between commas
        // are dropped.
        if (known && item != "handling=lenient") p.applied.push_back(item);
        if (!known && !item.empty()) p.unknown.push_back(item);
    }
    return p;
}

}  // namespace rest
