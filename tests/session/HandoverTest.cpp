/*
 * Tests the login handover codec, which turns a LoginHandover (a list of cookies plus the session
 * cookie text and the request token) into a framed message. EncodeHandover writes the message,
 * DecodeHandover parses a whole one, and HandoverReader takes it in pieces, reporting Reading,
 * Complete or Broken. The frame is a header line holding the magic text, the version and the
 * body's byte count, followed by the body. The body is a run of "N:bytes" fields: the session
 * text, the token and the cookie count, then for each cookie its name, value, domain, path, a
 * three-digit 0/1 flags field whose first digit is host-only, the expiry (empty for none) and the
 * creation. Table cases spoil a valid message one way each. Other tests check that the encoder
 * leaves out what the decoder would refuse, and that CollectHandover and ImportHandover carry a
 * cookie store and the session globals across.
 */
#include "session/Handover.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "http/CookieStore.h"
#include "session/Globals.h"

namespace {

using namespace std::chrono_literals;
using session::DecodeHandover;
using session::EncodeHandover;
using session::HandoverReader;
using session::LoginHandover;
using TimePoint = std::chrono::system_clock::time_point;

// Builds a cookie from the four texts with a fixed creation time that carries nanoseconds, so a
// round trip that lost sub-second precision would fail the creation comparison.
http::Cookie MakeCookie(std::string name, std::string value, std::string domain, std::string path) {
    http::Cookie c;
    c.name = std::move(name);
    c.value = std::move(value);
    c.domain = std::move(domain);
    c.path = std::move(path);
    c.creation = TimePoint(1700000000123456789ns);
    return c;
}

// Compares attribute by attribute and names the index in any failure; the size check is an ASSERT,
// so a length mismatch ends the helper before the loop could index past the shorter vector.
void ExpectSameCookies(const std::vector<http::Cookie>& actual, const std::vector<http::Cookie>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE("cookie " + std::to_string(i));
        EXPECT_EQ(actual[i].name, expected[i].name);
        EXPECT_EQ(actual[i].value, expected[i].value);
        EXPECT_EQ(actual[i].domain, expected[i].domain);
        EXPECT_EQ(actual[i].path, expected[i].path);
        EXPECT_EQ(actual[i].hostOnly, expected[i].hostOnly);
        EXPECT_EQ(actual[i].secure, expected[i].secure);
        EXPECT_EQ(actual[i].httpOnly, expected[i].httpOnly);
        EXPECT_EQ(actual[i].expires, expected[i].expires);
        EXPECT_EQ(actual[i].creation, expected[i].creation);
    }
}

// Every attribute in use, and bytes that a length-prefixed or text format would trip over (but no
// control byte: no browser holds one in a cookie).
LoginHandover Sample() {
    // Covers a plain host-only cookie, one with every flag set and a creation before the epoch, so
    // the creation number must be signed, a cookie with an empty name and value whose expiry is
    // the smallest the clock holds, and a host-only cookie on a public-suffix host.
    LoginHandover h;
    http::Cookie plain = MakeCookie("sid", "abc", "127.0.0.1", "/");
    // Colons, commas, a TAB, semicolons and digit runs shaped like length prefixes ("12:", "3:"),
    // so any parser that looked for separators instead of counting lengths would split these texts
    // wrongly.
    http::Cookie odd = MakeCookie("n:1,", "v\t12:\xB5\xC7\xC2\xBD; 3:x", "taobao.com", "/item");
    odd.hostOnly = false;
    odd.secure = true;
    odd.httpOnly = true;
    odd.expires = TimePoint(1800000000987654321ns);
    odd.creation = TimePoint(-5ns);
    http::Cookie nameless = MakeCookie("", "", "a.example", "/");
    // TimePoint::min() is the most negative count, the longest decimal text an expiry field can
    // need.
    nameless.expires = TimePoint::min();
    // A host that is itself a public suffix keeps its own host-only cookies.
    http::Cookie suffixHost = MakeCookie("h", "1", "github.io", "/");
    h.cookies = {plain, odd, nameless, suffixHost};
    h.sessionCookies = "sid=abc; _tb_token_=\xB5\xC7";
    h.requestToken = "tok123\xA1\xA1";
    return h;
}

void ExpectSame(const LoginHandover& actual, const LoginHandover& expected) {
    ExpectSameCookies(actual.cookies, expected.cookies);
    EXPECT_EQ(actual.sessionCookies, expected.sessionCookies);
    EXPECT_EQ(actual.requestToken, expected.requestToken);
}

// rfind at position 0 is a prefix test on the magic text and version 1; a default-constructed
// handover must also survive, coming back with no cookies and empty texts.
TEST(Handover, RoundTripKeepsEveryCookieAttributeAndBothTexts) {
    const LoginHandover sample = Sample();
    const std::string message = EncodeHandover(sample);
    EXPECT_EQ(message.rfind("quorvane-login 1 ", 0), 0u);

    const auto decoded = DecodeHandover(message);
    ASSERT_TRUE(decoded);
    ExpectSame(*decoded, sample);

    const auto empty = DecodeHandover(EncodeHandover({}));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->cookies.empty());
    EXPECT_EQ(empty->sessionCookies, "");
}

// Feeds the same message in slices of 1, 5 and 64 bytes and in one piece. Every call before the
// last slice must report Reading, and the call that supplies the last byte must report Complete.
// After that an empty feed keeps the reader Complete, and any further byte makes it Broken,
// because a message may not run past its stated length.
TEST(Handover, TheReaderTakesTheMessageInAnyPieces) {
    const LoginHandover sample = Sample();
    const std::string message = EncodeHandover(sample);
    for (std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{64}, message.size()}) {
        SCOPED_TRACE("pieces of " + std::to_string(piece));
        HandoverReader reader;
        for (std::size_t at = 0; at < message.size(); at += piece) {
            const auto state = reader.Feed(std::string_view(message).substr(at, piece));
            // at + piece >= size marks the slice that reaches the end; substr shortens that slice
            // when the length is not a multiple of piece.
            EXPECT_EQ(state,
                      at + piece >= message.size() ? HandoverReader::State::Complete : HandoverReader::State::Reading);
        }
        ExpectSame(reader.Handover(), sample);
        EXPECT_EQ(reader.Feed(""), HandoverReader::State::Complete);
        EXPECT_EQ(reader.Feed("x"), HandoverReader::State::Broken);
    }
}

// One spoiled message plus the state a fresh reader must report after one Feed of all of it:
// Reading where later bytes could still make it valid, Broken where nothing could.
struct GarbageCase {
    const char* name;
    std::string message;
    HandoverReader::State reader; // where a reader fed the whole of it stands
};

// Makes gtest print a case by its name in failure output, not by its message bytes.
void PrintTo(const GarbageCase& c, std::ostream* out) {
    *out << c.name;
}

// A valid message with one cookie, for the cases to spoil: body "0:3:tok1:1" then the cookie.
std::string Framed(const std::string& body) {
    // For the base body of 40 bytes (the 10 bytes "0:3:tok1:1" plus the 30 of kCookie) the header
    // line takes 20 bytes, 60 in all.
    return "quorvane-login 1 " + std::to_string(body.size()) + "\n" + body;
}
const std::string kCookie = "1:a1:b9:127.0.0.11:/3:1000:1:5";

// Length-prefixes bytes as the encoder does: "tok" becomes "3:tok", and the empty string becomes
// "0:".
std::string Field(const std::string& bytes) {
    return std::to_string(bytes.size()) + ":" + bytes;
}

// A message of one cookie with these fields, in the encoder's form.
std::string OneCookie(const std::string& name, const std::string& value, const std::string& domain,
                      const std::string& path, const std::string& flags = "100", const std::string& session = "",
                      const std::string& token = "tok") {
    // Counts one cookie with "1:1" and ends it with an empty expiry and creation "5", as kCookie
    // does, so only the chosen field differs from the base message.
    return Framed(Field(session) + Field(token) + "1:1" + Field(name) + Field(value) + Field(domain) + Field(path) +
                  Field(flags) + "0:1:5");
}

class HandoverGarbage : public testing::TestWithParam<GarbageCase> {};

// Each case must fail both ways: DecodeHandover refuses it, and a reader fed all of it at once
// ends in the listed state.
TEST_P(HandoverGarbage, IsRejected) {
    const GarbageCase& c = GetParam();
    EXPECT_FALSE(DecodeHandover(c.message));
    HandoverReader reader;
    EXPECT_EQ(reader.Feed(c.message), c.reader);
}

using State = HandoverReader::State;

// An empty input and a header without its newline stay Reading, since more bytes could complete
// them. 200 bytes with no newline are Broken at once, so the reader never waits on an endless
// first line. A signed length, or one over kMaxHandoverBytes, breaks the header before any body
// arrives. CutOff keeps 40 of the 60 bytes and stays Reading; BytesAfterIt adds a 61st byte. The
// lambda names each test after its case, e.g. Table/HandoverGarbage.IsRejected/HugeLength.
INSTANTIATE_TEST_SUITE_P(
    Table, HandoverGarbage,
    testing::Values(
        GarbageCase{"Empty", "", State::Reading}, GarbageCase{"NoNewline", "quorvane-login 1 12", State::Reading},
        GarbageCase{"WrongMagic", "quorvane-login 2 0\n", State::Broken},
        GarbageCase{"HttpAnswer", "HTTP/1.1 200 OK\r\n\r\n", State::Broken},
        GarbageCase{"LongFirstLine", std::string(200, '7'), State::Broken},
        GarbageCase{"SignedLength", "quorvane-login 1 -3\n0:", State::Broken},
        GarbageCase{"HugeLength", "quorvane-login 1 99999999999\n", State::Broken},
        GarbageCase{"OverTheLimit", "quorvane-login 1 " + std::to_string(session::kMaxHandoverBytes + 1) + "\n",
                    State::Broken},
        GarbageCase{"CutOff", Framed("0:3:tok1:1" + kCookie).substr(0, 40), State::Reading},
        GarbageCase{"BytesAfterIt", Framed("0:3:tok1:1" + kCookie) + "x", State::Broken},
        GarbageCase{"MissingCookie", Framed("0:3:tok1:2" + kCookie), State::Broken},
        GarbageCase{"CookieNotCounted", Framed("0:3:tok1:0" + kCookie), State::Broken},
        GarbageCase{"NegativeCount", Framed("0:3:tok2:-1"), State::Broken},
        GarbageCase{"FieldPastTheEnd", Framed("0:9:tok"), State::Broken},
        GarbageCase{"LengthWithoutDigits", Framed(":3:tok1:0"), State::Broken},
        GarbageCase{"LengthNotANumber", Framed("0:x:tok1:0"), State::Broken},
        GarbageCase{"BadFlag", Framed("0:3:tok1:11:a1:b9:127.0.0.11:/3:1020:1:5"), State::Broken},
        GarbageCase{"ShortFlags", Framed("0:3:tok1:11:a1:b9:127.0.0.11:/2:100:1:5"), State::Broken},
        GarbageCase{"ExpiryNotANumber", Framed("0:3:tok1:11:a1:b9:127.0.0.11:/3:1002:1x1:5"), State::Broken},
        GarbageCase{"TooManyCookiesAnnounced", Framed("0:0:4:3001"), State::Broken},
        // A field one byte longer than its length says, the body's length counting the byte.
        GarbageCase{"SessionOneByteLonger", Framed("1:ab3:tok1:0"), State::Broken},
        GarbageCase{"TokenOneByteLonger", Framed("0:3:toke1:0"), State::Broken},
        GarbageCase{"CountOneByteLonger", Framed("0:3:tok1:00"), State::Broken},
        GarbageCase{"NameOneByteLonger", Framed("0:3:tok1:11:ab1:b9:127.0.0.11:/3:1000:1:5"), State::Broken},
        GarbageCase{"LastFieldOneByteLonger", Framed("0:3:tok1:1" + kCookie + "5"), State::Broken},
        // Bytes no browser keeps in a cookie, no request can carry, or no site may set.
        GarbageCase{"NulInName", OneCookie(std::string("n\0", 2), "v", "127.0.0.1", "/"), State::Broken},
        GarbageCase{"LineFeedInValue", OneCookie("n", "v\n12", "127.0.0.1", "/"), State::Broken},
        GarbageCase{"CarriageReturnInValue", OneCookie("n", "v\r", "127.0.0.1", "/"), State::Broken},
        GarbageCase{"DeleteInName", OneCookie("n\x7F", "v", "127.0.0.1", "/"), State::Broken},
        GarbageCase{"ControlByteInDomain", OneCookie("n", "v", "a\x01.example", "/"), State::Broken},
        GarbageCase{"ControlByteInPath", OneCookie("n", "v", "127.0.0.1", "/a\nb"), State::Broken},
        GarbageCase{"EmptyDomain", OneCookie("n", "v", "", "/"), State::Broken},
        GarbageCase{"PublicSuffixDomain", OneCookie("n", "v", "com", "/", "000"), State::Broken},
        GarbageCase{"TwoLabelPublicSuffixDomain", OneCookie("n", "v", "com.cn", "/", "000"), State::Broken},
        GarbageCase{"UpperCaseDomain", OneCookie("n", "v", "Taobao.com", "/"), State::Broken},
        GarbageCase{"LeadingDotDomain", OneCookie("n", "v", ".taobao.com", "/", "000"), State::Broken},
        GarbageCase{"EmptyPath", OneCookie("n", "v", "127.0.0.1", ""), State::Broken},
        GarbageCase{"PathWithoutSlash", OneCookie("n", "v", "127.0.0.1", "item"), State::Broken},
        GarbageCase{"NameAndValueOverTheLimit",
                    OneCookie("n", std::string(session::kMaxHandoverNameValueBytes, 'v'), "127.0.0.1", "/"),
                    State::Broken},
        GarbageCase{"NulInSession", OneCookie("n", "v", "127.0.0.1", "/", "100", std::string("a=b\0", 4)),
                    State::Broken},
        GarbageCase{"LineFeedInSession", OneCookie("n", "v", "127.0.0.1", "/", "100", "a=b\r\nX-Injected: 1"),
                    State::Broken}),
    [](const testing::TestParamInfo<GarbageCase>& info) { return std::string(info.param.name); });

// Built here rather than in the table: a token past its limit is megabytes, which every listing of
// the tests would build.
TEST(Handover, ATokenOverItsLimitIsRejected) {
    // One byte past kMaxHandoverTokenBytes in an otherwise well-formed message with an empty
    // session and a zero cookie count, so only the token's size can cause the refusal.
    const std::string token(session::kMaxHandoverTokenBytes + 1, 't');
    const std::string message = Framed("0:" + std::to_string(token.size()) + ":" + token + "1:0");
    EXPECT_FALSE(DecodeHandover(message));
    HandoverReader reader;
    EXPECT_EQ(reader.Feed(message), State::Broken);
}

// The base messages the table spoils must decode, or a Broken case could pass for the wrong
// reason; in kCookie the flag digit 1 gives a host-only cookie and the empty expiry field gives
// none.
TEST(Handover, TheSpoiledCasesStartFromAValidMessage) {
    const auto valid = DecodeHandover(Framed("0:3:tok1:1" + kCookie));
    ASSERT_TRUE(valid);
    ASSERT_EQ(valid->cookies.size(), 1u);
    EXPECT_EQ(valid->cookies[0].domain, "127.0.0.1");
    EXPECT_TRUE(valid->cookies[0].hostOnly);
    EXPECT_FALSE(valid->cookies[0].expires);
    EXPECT_EQ(valid->requestToken, "tok");

    // The one-cookie form the byte cases spoil: a TAB is no control byte here, as in a browser.
    const auto tab = DecodeHandover(OneCookie("n", "v\tw", "taobao.com", "/item", "000", "n=v\tw", "t\tk"));
    ASSERT_TRUE(tab);
    ASSERT_EQ(tab->cookies.size(), 1u);
    EXPECT_EQ(tab->cookies[0].value, "v\tw");
    EXPECT_EQ(tab->cookies[0].domain, "taobao.com");
    EXPECT_FALSE(tab->cookies[0].hostOnly);
    EXPECT_EQ(tab->sessionCookies, "n=v\tw");
    EXPECT_EQ(tab->requestToken, "t\tk");
    // Name "n" plus limit-1 value bytes makes name and value exactly kMaxHandoverNameValueBytes,
    // which is accepted; the table's case one byte longer is refused, so the limit includes its
    // own value.
    EXPECT_TRUE(
        DecodeHandover(OneCookie("n", std::string(session::kMaxHandoverNameValueBytes - 1, 'v'), "127.0.0.1", "/")));
}

// The token is the token request's answer as it came (an error page included): control bytes and
// all, it travels whole, and the message stays whole around it.
TEST(Handover, TheTokenTravelsAsThePlatformGaveIt) {
    // Unlike the cookie fields and the session text, the token may hold line breaks, ESC, DEL and
    // NUL; each case must decode from a hand-built message and also round-trip unchanged through
    // the encoder and the reader.
    const struct {
        const char* name;
        std::string token;
    } cases[] = {
        {"LineFeedInToken", "tok\n<html>"},
        {"CarriageReturnInToken", "tok\r"},
        {"EscapeInToken", "\x1B[2Jtok"},
        {"NulInToken", std::string("t\0k", 3)},
        {"AnErrorPage", "<html>\r\n<title>502</title>\x7F\n</html>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The cookie after the token must still decode as "v", so the token's bytes never shift
        // the fields that follow it.
        const auto decoded = DecodeHandover(OneCookie("n", "v", "127.0.0.1", "/", "100", "", c.token));
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->requestToken, c.token);
        ASSERT_EQ(decoded->cookies.size(), 1u);
        EXPECT_EQ(decoded->cookies[0].value, "v");

        LoginHandover login = Sample();
        login.requestToken = c.token;
        const std::string message = EncodeHandover(login);
        const auto back = DecodeHandover(message);
        ASSERT_TRUE(back);
        ExpectSame(*back, login);
        HandoverReader reader;
        EXPECT_EQ(reader.Feed(message), HandoverReader::State::Complete);
        EXPECT_EQ(reader.Handover().requestToken, c.token);
    }
}

// Builds the largest login the limits allow. Each name plus value is exactly at its limit (name
// "12" gets limit-2 value bytes), domain and path are at theirs, and both times are min(), the
// longest number. The message must still fit kMaxHandoverBytes.
TEST(Handover, TheLargestLoginFitsTheBoundAndWhatExceedsTheLimitsIsLeftOut) {
    using namespace session;
    LoginHandover big;
    const std::string domain(kMaxHandoverDomainBytes, 'd');
    const std::string path = "/" + std::string(kMaxHandoverPathBytes - 1, 'p');
    for (std::size_t i = 0; i < kMaxHandoverCookies; ++i) {
        std::string name = std::to_string(i);
        http::Cookie c = MakeCookie(name, std::string(kMaxHandoverNameValueBytes - name.size(), 'v'), domain, path);
        c.expires = TimePoint::min();
        c.creation = TimePoint::min();
        big.cookies.push_back(c);
    }
    big.sessionCookies = std::string(kMaxHandoverSessionBytes, 's');
    big.requestToken = std::string(kMaxHandoverTokenBytes, 't');
    const std::string message = EncodeHandover(big);
    EXPECT_LE(message.size(), kMaxHandoverBytes);
    const auto decoded = DecodeHandover(message);
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->cookies.size(), kMaxHandoverCookies);
    EXPECT_EQ(decoded->requestToken.size(), kMaxHandoverTokenBytes);

    // Every cookie except "kept" breaks one rule the decoder enforces: name-and-value length,
    // domain or path length, NUL, line feed, empty domain, relative path, or a domain cookie on a
    // two-label public suffix. The encoder must drop them rather than emit a message the decoder
    // refuses, and texts over their limits go out empty.
    LoginHandover over;
    http::Cookie suffix = MakeCookie("suffix", "1", "com.cn", "/");
    suffix.hostOnly = false;
    over.cookies = {MakeCookie("long", std::string(kMaxHandoverNameValueBytes, 'v'), "a.example", "/"),
                    MakeCookie("kept", "1", "a.example", "/"),
                    MakeCookie("domain", "1", std::string(kMaxHandoverDomainBytes + 1, 'd'), "/"),
                    MakeCookie("path", "1", "a.example", "/" + std::string(kMaxHandoverPathBytes, 'p')),
                    MakeCookie(std::string("n\0", 2), "1", "a.example", "/"),
                    MakeCookie("lf", "1\n2", "a.example", "/"),
                    MakeCookie("nodomain", "1", "", "/"),
                    MakeCookie("relative", "1", "a.example", "item"),
                    suffix};
    over.sessionCookies = std::string(kMaxHandoverSessionBytes + 1, 's');
    over.requestToken = std::string(kMaxHandoverTokenBytes + 1, 't');
    const auto trimmed = DecodeHandover(EncodeHandover(over));
    ASSERT_TRUE(trimmed);
    ASSERT_EQ(trimmed->cookies.size(), 1u);
    EXPECT_EQ(trimmed->cookies[0].name, "kept");
    EXPECT_EQ(trimmed->sessionCookies, "");
    EXPECT_EQ(trimmed->requestToken, "");

    // A session text no request could carry goes as nothing, as a failed capture would; the token
    // goes whole (the engine refuses a request that would put its line break into a header line).
    over.sessionCookies = "a=b\r\nX-Injected: 1";
    over.requestToken = "<html>\n</html>";
    const auto unsendable = DecodeHandover(EncodeHandover(over));
    ASSERT_TRUE(unsendable);
    EXPECT_EQ(unsendable->sessionCookies, "");
    EXPECT_EQ(unsendable->requestToken, "<html>\n</html>");

    // The texts are not what this part is about.
    big.sessionCookies.clear();
    big.requestToken.clear();
    // One cookie past kMaxHandoverCookies: the encoder keeps the first kMaxHandoverCookies in
    // order and drops the tail, so the last survivor is named limit-1.
    big.cookies.push_back(MakeCookie("one-too-many", "1", "a.example", "/"));
    const auto capped = DecodeHandover(EncodeHandover(big));
    ASSERT_TRUE(capped);
    EXPECT_EQ(capped->cookies.size(), kMaxHandoverCookies);
    EXPECT_EQ(capped->cookies.back().name, std::to_string(kMaxHandoverCookies - 1));
}

// Both stores read the same adjustable clock, so creation and expiry times match exactly across
// them; sid is created one second before cna and t.
TEST(Handover, ImportPutsTheLoginIntoTheStoreAndTheSessionTexts) {
    TimePoint now = TimePoint(1700000000s);
    http::CookieStore child([&now] { return now; });
    // t is set from /item/ and gets the default path /item, so its pair comes first in the header
    // for /item/x: longer paths first, then earlier creation, which puts sid before cna.
    ASSERT_TRUE(child.SetFromHeader("http://127.0.0.1/member/login.jhtml", "sid=abc; Path=/; HttpOnly"));
    now += 1s;
    ASSERT_TRUE(child.SetFromHeader("http://127.0.0.1/", "cna=xyz; Max-Age=3600"));
    ASSERT_TRUE(child.SetFromHeader("http://127.0.0.1/item/", "t=1"));
    // The globals are set for CollectHandover to pick up and released before the import, so the
    // texts checked afterwards are the ones ImportHandover wrote.
    session::SessionCookies.Set("sid=abc; cna=xyz");
    session::RequestToken.Set("tok123");
    const auto carried = DecodeHandover(EncodeHandover(session::CollectHandover(child)));
    session::ReleaseGlobals();
    ASSERT_TRUE(carried);

    http::CookieStore parent([&now] { return now; });
    session::ImportHandover(*carried, parent);

    ExpectSameCookies(parent.All(), child.All());
    EXPECT_EQ(parent.CookieHeader("http://127.0.0.1/item/x"), child.CookieHeader("http://127.0.0.1/item/x"));
    EXPECT_EQ(parent.CookieHeader("http://127.0.0.1/item/x"), "t=1; sid=abc; cna=xyz");
    EXPECT_EQ(session::SessionCookies.Get(), "sid=abc; cna=xyz");
    EXPECT_EQ(session::RequestToken.Get(), "tok123");
    // Released again so these texts do not carry into later tests in the same process.
    session::ReleaseGlobals();
}

} // namespace
