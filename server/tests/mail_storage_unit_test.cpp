// Pure logic of mail and storage: object path checks, HTML cleaning, message composition and
// the SMTP dialogue against a scripted server on the loopback interface.
#include "functions/html_sanitizer.h"
#include "mail/mailer.h"
#include "mail/smtp.h"
#include "storage/storage_service.h"
#include "fake_smtp.h"

#include <gtest/gtest.h>



using namespace corvane;

struct PathCase {
    std::string encoded;
    std::vector<std::string> segments;  // empty: refused
};

class ObjectPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(ObjectPaths, SplitOrRefuse) {
    // The optional result is compared through value_or, so a path that is wrongly refused shows up
    // as a readable mismatch against "<refused>" instead of throwing out of the test.
    auto got = storage::splitObjectPath(GetParam().encoded);
    if (GetParam().segments.empty())
        EXPECT_FALSE(got.has_value()) << GetParam().encoded;
    else
        EXPECT_EQ(got.value_or(std::vector<std::string>{"<refused>"}), GetParam().segments) << GetParam().encoded;
}

// Percent escapes are judged by what they decode to: "%2e%2E" is refused like "..", and "%2f" is
// refused rather than treated as a separator. "org/x%20y%C3%A9.jpg" yields two segments, the
// second holding a space and the two UTF-8 bytes of é, while "+" stays a plus. Empty segments,
// control characters and escapes that are cut short or not hex refuse the whole path.
INSTANTIATE_TEST_SUITE_P(
    Storage, ObjectPaths,
    ::testing::Values(PathCase{"org/items/a.jpg", {"org", "items", "a.jpg"}},
                      PathCase{"org/x%20y%C3%A9.jpg", {"org", "x y\xc3\xa9.jpg"}},
                      PathCase{"org/a+b.jpg", {"org", "a+b.jpg"}}, PathCase{"org/..", {}}, PathCase{"org/%2e%2E", {}},
                      PathCase{"org/%2E/x", {}}, PathCase{"org/a%2fb", {}}, PathCase{"org/a%5cb", {}},
                      PathCase{"org/a\\b", {}}, PathCase{"org//b", {}}, PathCase{"/org/b", {}}, PathCase{"org/b/", {}},
                      PathCase{"", {}}, PathCase{"org/a%00", {}}, PathCase{"org/a%0A", {}}, PathCase{"org/a%7f", {}},
                      PathCase{"org/a%", {}}, PathCase{"org/a%4", {}}, PathCase{"org/a%g1", {}}));

struct HtmlCase {
    std::string input, expected;
};

class CleanHtml : public ::testing::TestWithParam<HtmlCase> {};

TEST_P(CleanHtml, KeepsFormattingDropsActiveContent) {
    // The comparison is exact, so it also fixes how kept markup is written out again: colspan=2
    // has to come back as colspan="2".
    EXPECT_EQ(functions::sanitizeHtml(GetParam().input), GetParam().expected) << GetParam().input;
}

// An unclosed script swallows the rest of the input, while a tag cut off at the end is dropped and
// the open p before it stays open. Losing a bad href or style keeps the element and its text. The
// "&#106;avascript:" case needs the entity decoded before the scheme is checked, and the title
// case needs a quoted ">" not to end the tag.
INSTANTIATE_TEST_SUITE_P(
    Mail, CleanHtml,
    ::testing::Values(
        HtmlCase{"<p>Moved <b>3</b> &amp; more</p>", "<p>Moved <b>3</b> &amp; more</p>"},
        HtmlCase{"a<script>alert(1)</script>b", "ab"}, HtmlCase{"a<SCRIPT type=x>alert(1)</ScRiPt >b", "ab"},
        HtmlCase{"a<script>never closed", "a"}, HtmlCase{"<style>p{}</style><p>x</p>", "<p>x</p>"},
        HtmlCase{"<img src=x onerror=alert(1)>", ""}, HtmlCase{"<iframe src=//evil></iframe>ok", "ok"},
        HtmlCase{"<td colspan=2 onclick='x()' style=\"color:red\">1</td>", "<td colspan=\"2\" style=\"color:red\">1</td>"},
        HtmlCase{"<span style=\"background:url(javascript:x)\">s</span>", "<span>s</span>"},
        HtmlCase{"<a href=\"https://corvane.example/r?a=1&amp;b=2\">r</a>", "<a href=\"https://corvane.example/r?a=1&amp;b=2\">r</a>"},
        HtmlCase{"<a href=\" JaVaScRiPt:alert(1)\">x</a>", "<a>x</a>"},
        HtmlCase{"<a href=\"&#106;avascript:alert(1)\">x</a>", "<a>x</a>"},
        HtmlCase{"<a title='a\"><script>x</script>'>t</a>", "<a title=\"a&quot;&gt;&lt;script&gt;x&lt;/script&gt;\">t</a>"},
        HtmlCase{"<!-- <script>x</script> --><p>c</p>", "<p>c</p>"}, HtmlCase{"<!doctype html><p>d</p>", "<p>d</p>"},
        HtmlCase{"1 < 2 > 0 & done", "1 &lt; 2 &gt; 0 &amp; done"}, HtmlCase{"<p>unfinished <b", "<p>unfinished "},
        HtmlCase{"<form action=x><input name=a></form>text", "text"}));

TEST(Mail, HeaderValuesWithLineBreaksAreRefused) {
    mail::Message m{"a@example.com", "Hello\r\nBcc: b@example.com", "text", ""};
    EXPECT_THROW(mail::composeMessage("Corvane <no-reply@localhost>", m), mail::SendError);
    // The subject is made valid again so that only the recipient can cause the second throw.
    m.subject = "Hello";
    m.to = "a@example.com\nBcc: b@example.com";
    EXPECT_THROW(mail::composeMessage("Corvane <no-reply@localhost>", m), mail::SendError);
    // Addresses end up between angle brackets in SMTP commands, so a line break could begin a
    // second command and a ">" could close the bracket early.
    EXPECT_FALSE(mail::validAddress("a@example.com\r\nRCPT TO:<b@example.com>"));
    EXPECT_FALSE(mail::validAddress("a@example.com>"));
    EXPECT_FALSE(mail::validAddress("no-at-sign"));
    EXPECT_TRUE(mail::validAddress("first.last+tag@example.co.uk"));
}

TEST(Mail, ComposedMessageIsQuotedPrintableWithBothParts) {
    std::string longLine(300, 'x');
    mail::Message m{"a@example.com", "Caf\xc3\xa9", longLine + "\n.dot", "<p>" + longLine + "</p>"};
    std::string eml = mail::composeMessage("Corvane <no-reply@localhost>", m);
    EXPECT_NE(eml.find("Subject: =?UTF-8?B?"), std::string::npos);
    EXPECT_NE(eml.find("multipart/alternative"), std::string::npos);
    // Measures each line without its CRLF; 998 is the most that the Internet message format
    // allows. Stepping by next + 2 skips the CRLF just found.
    for (std::size_t pos = 0, next; (next = eml.find("\r\n", pos)) != std::string::npos; pos = next + 2)
        EXPECT_LE(next - pos, 998u);
}

namespace {

mail::SmtpSettings settingsFor(int port) {
    mail::SmtpSettings s;
    s.host = "127.0.0.1";
    s.port = port;
    s.user = "mailer";
    // The refusal test searches the error text for the start of this password, so change both
    // together.
    s.password = "s3cret-pass";
    s.startTls = false;  // the relay on this machine speaks plain SMTP
    s.timeoutSeconds = 5;
    return s;
}

}  // namespace

TEST(Smtp, DeliversWithAuthAndDotStuffing) {
    FakeSmtp server;
    // A line holding a single dot ends the message in SMTP, so the sender doubles a leading dot.
    // The body line ".starts" must therefore arrive as "..starts".
    mail::smtpSend(settingsFor(server.port()), "no-reply@corvane.test", "ann@example.com",
                   "Subject: hi\r\n\r\nline one\r\n.starts with a dot\r\n");
    std::string transcript = server.transcript();
    EXPECT_NE(transcript.find("AUTH PLAIN "), std::string::npos);
    EXPECT_NE(transcript.find("MAIL FROM:<no-reply@corvane.test>"), std::string::npos);
    EXPECT_NE(transcript.find("RCPT TO:<ann@example.com>"), std::string::npos);
    // Asserted rather than expected, because the next check indexes the first message.
    ASSERT_EQ(server.messages().size(), 1u);
    EXPECT_NE(server.messages()[0].find("\r\n..starts with a dot\r\n"), std::string::npos) << server.messages()[0];
    EXPECT_NE(transcript.find("QUIT"), std::string::npos);
}

TEST(Smtp, RefusalIsReportedWithoutTheCredentials) {
    // The argument is the start of the recipient used below, whose delivery has to end in the
    // server's 550 reply.
    FakeSmtp server("ann@");
    try {
        mail::smtpSend(settingsFor(server.port()), "no-reply@corvane.test", "ann@example.com", "Subject: x\r\n\r\nx\r\n");
        // Reached only if smtpSend returns normally. An exception of another type passes the
        // handler and fails the test as well.
        FAIL() << "no error";
    } catch (const mail::SendError& e) {
        std::string what = e.what();
        EXPECT_NE(what.find("550 5.1.1 no such user"), std::string::npos) << what;
        EXPECT_EQ(what.find("s3cret"), std::string::npos);
    }
}
