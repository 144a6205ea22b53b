// The sign-in HTTP calls against a real HTTPS server on loopback, with certificate checks on.
// Runs inside tests/sandbox/sandbox, which resolves the platform's hosts to 127.0.0.1 and trusts
// its test CA through the system bundle.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "https_stub.hpp"
#include "shared-signin/src/net/check_reply.hpp"
#include "shared-signin/src/net/http_client.hpp"
#include "shared-signin/src/net/signin_calls.hpp"
#include "test_support.hpp"

namespace tovek::signin {
namespace {

using nlohmann::json;
using testing::EnvOverride;
using testing::HttpsStub;
using testing::RawRequest;
using Clock = std::chrono::steady_clock;
using K = NetErrorKind;

// A skip in SetUp also keeps the test body from running, which matters because HttpsStub takes its
// default certificate and key from variables that only the sandbox sets.
class SigninHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::in_sandbox()) GTEST_SKIP() << "runs only inside tests/sandbox/sandbox";
  }
};

// Measured on the steady clock, so a change of the system time during a test cannot upset the time
// bounds.
double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

json reply(int status, const std::string& body) { return {{"status", status}, {"body", body}}; }

// Names are compared without regard to case and the first match wins. The "<absent>" result tells
// a missing header from one that was sent with an empty value.
std::string header(const RawRequest& r, const std::string& name) {
  for (const auto& [k, v] : r.headers) {
    if (strcasecmp(k.c_str(), name.c_str()) == 0) return v;
  }
  return "<absent>";
}

// Joins the two stages of a call, the exchange itself and the judging of its reply, into one
// result, so a test sees a single error kind whichever stage failed.
std::expected<json, K> call(SigninHttpClient& client) {
  auto r = client.post_json("/api/test", json::object());
  if (!r) return std::unexpected(r.error());
  return check_reply(*r);
}

// The status is judged before the body: a 401 is Rejected even though it carries a well-formed
// ticket, and a 304 counts as Unavailable. With a success status the body must be exactly one JSON
// value; white space around it is allowed and "null" is enough, but empty or trailing text is not.
TEST_F(SigninHttp, StatusTable) {
  struct Case {
    json step;
    std::optional<K> error;
  };
  const Case cases[] = {
      {reply(401, R"({"ticket":"0123456789abcdef"})"), K::Rejected},
      {reply(403, ""), K::Rejected},
      {reply(404, "{}"), K::Unavailable},
      {reply(500, "{}"), K::Unavailable},
      {reply(502, ""), K::Unavailable},
      {reply(304, ""), K::Unavailable},
      {reply(200, ""), K::BadReply},
      {reply(200, "{} trailing"), K::BadReply},
      {reply(200, "not json"), K::BadReply},
      {reply(201, " \r\n {\"a\":[1,2]}\n\t"), std::nullopt},
      {reply(200, "null"), std::nullopt},
  };
  json script = json::array();
  // The stub plays its steps in order, one for each request, so the script has to follow the order
  // of the cases.
  for (const auto& c : cases) script.push_back(c.step);
  HttpsStub stub(script);
  auto client = signin_http_client(stub.origin());
  for (const auto& c : cases) {
    const auto r = call(client);
    if (c.error) {
      // This must be an ASSERT: reading error() from a result that holds a value is undefined
      // behaviour.
      ASSERT_FALSE(r.has_value()) << c.step.dump();
      EXPECT_EQ(r.error(), *c.error) << c.step.dump();
    } else {
      EXPECT_TRUE(r.has_value()) << c.step.dump();
    }
  }
  // One request for each case also shows that the client does not retry after a 5xx status.
  EXPECT_EQ(stub.request_count(), std::size(cases));
}

// A ticket must be a string of sufficient length in a top-level object: 15 characters are refused
// and 16 accepted. Unknown members are ignored, a long number is not taken for text, and the
// spaces around a ticket are kept, since the value comes back exactly as it was sent.
TEST_F(SigninHttp, TicketReplies) {
  struct Case {
    json step;
    std::expected<std::string, K> result;
  };
  const std::string t16 = "0123456789abcdef";
  const Case cases[] = {
      {reply(200, R"({"ticket":"0123456789abcde"})"), std::unexpected(K::BadReply)},
      {reply(200, R"({"ticket":")" + t16 + R"(","extra":{"x":1}})"), t16},
      {reply(200, R"({"ticket":"  spaced ticket é  "})"), "  spaced ticket é  "},
      {reply(200, R"({"ticket":1234567890123456789})"), std::unexpected(K::BadReply)},
      {reply(200, R"([{"ticket":")" + t16 + R"("}])"), std::unexpected(K::BadReply)},
      {reply(200, R"({"other":")" + t16 + R"("})"), std::unexpected(K::BadReply)},
      {reply(401, R"({"ticket":")" + t16 + R"("})"), std::unexpected(K::Rejected)},
      {reply(503, ""), std::unexpected(K::Unavailable)},
  };
  json script = json::array();
  for (const auto& c : cases) script.push_back(c.step);
  HttpsStub stub(script);
  auto client = signin_http_client(stub.origin());
  for (const auto& c : cases) EXPECT_EQ(mint_ticket(client, "access"), c.result) << c.step.dump();
}

// The user id must be a non-empty string, whereas the two tokens need only be strings: "" passes
// for them, but a missing or null one makes the whole reply a BadReply.
TEST_F(SigninHttp, ClientSessionReplies) {
  struct Case {
    std::string body;
    std::optional<std::string> user_id;  // none: BadReply
  };
  const Case cases[] = {
      {R"({"user":{"id":"u1","name":"n"},"token":"tok","refreshToken":"ref","x":1})", "u1"},
      {R"({"user":{"id":"u1"},"token":"","refreshToken":""})", "u1"},
      {R"({"user":{"id":""},"token":"tok","refreshToken":"ref"})", std::nullopt},
      {R"({"user":{"id":"u1"},"token":"tok"})", std::nullopt},
      {R"({"user":"u1","token":"tok","refreshToken":"ref"})", std::nullopt},
      {R"({"user":{"id":7},"token":"tok","refreshToken":"ref"})", std::nullopt},
      {R"({"user":{"id":"u1"},"token":null,"refreshToken":"ref"})", std::nullopt},
      {R"({"token":"tok","refreshToken":"ref"})", std::nullopt},
      {R"(["u1","tok","ref"])", std::nullopt},
  };
  json script = json::array();
  for (const auto& c : cases) script.push_back(reply(200, c.body));
  HttpsStub stub(script);
  auto client = signin_http_client(stub.origin());
  for (const auto& c : cases) {
    const auto r = open_client_session(client, "ticket-0123456789");
    if (!c.user_id) {
      ASSERT_FALSE(r.has_value()) << c.body;
      EXPECT_EQ(r.error(), K::BadReply) << c.body;
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.body;
    EXPECT_EQ(r->user_id, *c.user_id);
  }
}

// The ticket here is one character long, so the length rule for a minted ticket is not applied to
// one that is passed in. The values hold characters that URL or base64 handling could alter, and
// they must arrive unchanged.
TEST_F(SigninHttp, ClientSessionCopiesValues) {
  HttpsStub stub(json::array({reply(200, R"({"user":{"id":"user-9"},"token":"a.b.c","refreshToken":"r/+="})")}));
  auto client = signin_http_client(stub.origin());
  const auto s = open_client_session(client, "t");
  ASSERT_TRUE(s);
  EXPECT_EQ(s->user_id, "user-9");
  EXPECT_EQ(s->token, "a.b.c");
  EXPECT_EQ(s->refresh_token, "r/+=");
}

// Comparing the whole request pins down the order and spelling of the headers and the absence of
// others, so a header added to the client will fail here. The length of 24 is the byte count of
// the body {"panel":"wevo-desktop"}.
TEST_F(SigninHttp, TicketRequestBytes) {
  HttpsStub stub(json::array({reply(200, R"({"ticket":"0123456789abcdef"})")}));
  auto client = signin_http_client(stub.origin());
  ASSERT_TRUE(mint_ticket(client, "eyJhbGciOi.J9-_~+/="));
  ASSERT_EQ(stub.request_count(), 1u);
  const auto r = stub.request(0);
  EXPECT_EQ(r.bytes,
            "POST /api/sso/ticket HTTP/1.1\r\n"
            "Host: app.tovek.io:" +
                std::to_string(stub.port()) +
                "\r\n"
                "User-Agent: TovekDesktop-Signin/0.1.0\r\n"
                "Accept: */*\r\n"
                "Content-Type: application/json\r\n"
                "Authorization: Bearer eyJhbGciOi.J9-_~+/=\r\n"
                "Content-Length: 24\r\n"
                "\r\n"
                R"({"panel":"wevo-desktop"})");
}

// The space after "Bearer" must survive: the stub's parser removes just one space after the colon,
// so a trimmed header would show up here as "Bearer".
TEST_F(SigninHttp, EmptyAccessTokenIsSentAsIs) {
  HttpsStub stub(json::array({reply(200, R"({"ticket":"0123456789abcdef"})")}));
  auto client = signin_http_client(stub.origin());
  ASSERT_TRUE(mint_ticket(client, ""));
  EXPECT_EQ(header(stub.request(0), "Authorization"), "Bearer ");
}

// The full header list is compared for the session call, so neither an Expect nor an Authorization
// header may appear: the ticket travels in the body alone. The sign-out is answered with a 500,
// and the test goes on to check only what was sent, because that call reports no outcome.
TEST_F(SigninHttp, ClientSessionAndSignOutRequestBytes) {
  HttpsStub stub(
      json::array({reply(200, R"({"user":{"id":"u"},"token":"t","refreshToken":"r"})"), reply(500, "")}));
  auto client = signin_http_client(stub.origin());
  const std::string ticket(2000, 'T');  // past the size where a client would ask to continue
  ASSERT_TRUE(open_client_session(client, ticket));
  send_sign_out(client, "refresh-0123456789");
  ASSERT_EQ(stub.request_count(), 2u);

  const auto session = stub.request(0);
  EXPECT_EQ(session.request_line, "POST /api/sso/client-session HTTP/1.1");
  const std::string session_body = R"({"ticket":")" + ticket + R"("})";
  const std::vector<std::pair<std::string, std::string>> session_headers = {
      {"Host", "app.tovek.io:" + std::to_string(stub.port())},
      {"User-Agent", "TovekDesktop-Signin/0.1.0"},
      {"Accept", "*/*"},
      {"Content-Type", "application/json"},
      {"Content-Length", std::to_string(session_body.size())},
  };
  EXPECT_EQ(session.headers, session_headers);
  EXPECT_EQ(session.body, session_body);

  const auto out = stub.request(1);
  EXPECT_EQ(out.request_line, "POST /api/auth/logout HTTP/1.1");
  EXPECT_EQ(header(out, "Authorization"), "<absent>");
  EXPECT_EQ(header(out, "Content-Type"), "application/json");
  EXPECT_EQ(header(out, "User-Agent"), "TovekDesktop-Signin/0.1.0");
  EXPECT_EQ(out.body, R"({"everywhere":true,"refreshToken":"refresh-0123456789"})");
}

// A line break in the token would end the Authorization line and start a header of the caller's
// choosing. Such a token is refused before anything is sent, which the count of 0 shows, and the
// scripted success would otherwise make the call pass.
TEST_F(SigninHttp, UnsendableAccessTokenIsUnavailable) {
  HttpsStub stub(json::array({reply(200, R"({"ticket":"0123456789abcdef"})")}));
  auto client = signin_http_client(stub.origin());
  EXPECT_EQ(mint_ticket(client, "tok\r\nX-Injected: 1"), std::unexpected(K::Unavailable));
  // The explicit length of 4 keeps the NUL in the string; without it the text would stop after
  // "tok".
  EXPECT_EQ(mint_ticket(client, std::string("tok\0", 4)), std::unexpected(K::Unavailable));
  EXPECT_EQ(stub.request_count(), 0u);
}

// The first call uses up two steps, the 307 and the reply at the new path; the second call meets
// the 308. Both statuses require the method and body to be repeated, so the request to /moved must
// again be a POST with the same JSON.
TEST_F(SigninHttp, RedirectsAreFollowedOnHttpsOnly) {
  HttpsStub target(json::array({reply(200, R"({"ticket":"0123456789abcdef"})")}));
  HttpsStub stub(json::array({
      {{"status", 307}, {"headers", {{"Location", "/moved"}}}},
      reply(200, R"({"ticket":"fedcba9876543210"})"),
      {{"status", 308},
       {"headers", {{"Location", "http://app.tovek.io:" + std::to_string(target.port()) + "/plain"}}}},
  }));
  auto client = signin_http_client(stub.origin());
  EXPECT_EQ(mint_ticket(client, "a"), "fedcba9876543210");
  ASSERT_EQ(stub.request_count(), 2u);
  EXPECT_EQ(stub.request(1).request_line, "POST /moved HTTP/1.1");
  EXPECT_EQ(stub.request(1).body, R"({"panel":"wevo-desktop"})");
  // A redirect to plain http is not followed.
  EXPECT_EQ(mint_ticket(client, "a"), std::unexpected(K::Unavailable));
  EXPECT_EQ(target.request_count(), 0u);
}

// The certificate is self-signed but carries the right host name and is within its dates, so the
// missing trust is what makes the call fail. The handshake ends before any HTTP is sent, hence no
// recorded request.
TEST_F(SigninHttp, UntrustedCertificateIsUnavailable) {
  testing::TempDir pki;
  const auto key = pki.path() / "key.pem";
  const auto cert = pki.path() / "cert.pem";
  const auto made =
      testing::run_process({"openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                            "-nodes", "-keyout", key.string(), "-out", cert.string(), "-days", "1", "-subj",
                            "/CN=app.tovek.io", "-addext", "subjectAltName=DNS:app.tovek.io"});
  ASSERT_EQ(made.exit_code, 0) << made.output;
  // Certificate and key are replaced together, because a server cannot use a key that does not
  // belong to its certificate.
  HttpsStub::Options options;
  options.cert = cert;
  options.key = key;
  HttpsStub stub(json::array({reply(200, R"({"ticket":"0123456789abcdef"})")}), options);
  auto client = signin_http_client(stub.origin());
  EXPECT_EQ(mint_ticket(client, "a"), std::unexpected(K::Unavailable));
  EXPECT_EQ(stub.request_count(), 0u);
}

TEST_F(SigninHttp, HostNameMismatchIsUnavailable) {
  HttpsStub::Options options;
  options.bind = "0.0.0.0";
  HttpsStub stub(json::array({reply(200, "{}")}), options);
  auto trusted = signin_http_client(stub.origin("127.0.0.1"));  // in the certificate
  EXPECT_TRUE(call(trusted));
  auto other = signin_http_client(stub.origin("127.0.0.2"));  // not in it
  EXPECT_EQ(call(other), std::unexpected(K::Unavailable));
  EXPECT_EQ(stub.request_count(), 1u);
}

TEST_F(SigninHttp, NothingListeningIsUnavailable) {
  int port = 0;
  {
    // The port comes from a stub that has gone out of scope, which gives a number that was in use
    // a moment ago and now has no listener.
    HttpsStub gone(json::array({reply(200, "{}")}));
    port = gone.port();
  }
  auto client = signin_http_client("https://app.tovek.io:" + std::to_string(port));
  const auto start = Clock::now();
  EXPECT_EQ(call(client), std::unexpected(K::Unavailable));
  send_sign_out(client, "r");  // its failure is dropped
  // Both calls together must end well inside the 4 s connect timeout, since a refused connection
  // is reported at once and not waited for.
  EXPECT_LT(seconds_since(start), 2.0);
}

// The dead proxy serves as the probe: the stub itself is reachable, so a failure means that the
// client went to the proxy. The other proxy variables are cleared first, as one inherited from the
// caller could decide the outcome.
TEST_F(SigninHttp, ProxiesComeFromTheEnvironment) {
  HttpsStub stub(json::array({reply(200, "{}")}));
  EnvOverride env;
  for (const char* name : {"NO_PROXY", "no_proxy", "ALL_PROXY", "all_proxy", "HTTPS_PROXY"}) {
    env.unset(name);
  }
  env.set("https_proxy", "http://127.0.0.1:9");  // nothing listens there
  auto proxied = signin_http_client(stub.origin());
  EXPECT_EQ(call(proxied), std::unexpected(K::Unavailable));
  env.set("no_proxy", "app.tovek.io");
  // A new client is built after the variable changes, so the test does not depend on when a client
  // reads its environment.
  auto direct = signin_http_client(stub.origin());
  EXPECT_TRUE(call(direct));
  // Only the direct call reached the stub, so the proxied one did not fall back to a direct
  // connection.
  EXPECT_EQ(stub.request_count(), 1u);
}

TEST_F(SigninHttp, OversizedBodyIsBadReply) {
  // The two quotation marks bring the body to 2 bytes over the limit. It is valid JSON with a
  // success status, so its size is the only reason to refuse it.
  HttpsStub stub(json::array({reply(200, "\"" + std::string(max_reply_body_bytes, 'x') + "\"")}));
  auto client = signin_http_client(stub.origin());
  EXPECT_EQ(call(client), std::unexpected(K::BadReply));
}

// Once the head has arrived, running out of time is a BadReply; before the head it is Unavailable,
// as the next test shows. The 30 s stall lies far beyond the 8 s timeout, so the client has to
// give up by itself, and the upper bound leaves room for a slow machine.
TEST_F(SigninHttp, StalledBodyIsBadReplyAfterAboutEightSeconds) {
  HttpsStub stub(json::array(
      {{{"status", 200}, {"body", R"({"ticket":"0123456789abcdef"})"}, {"stall_after", 5}, {"stall", 30}}}));
  auto client = signin_http_client(stub.origin());
  const auto start = Clock::now();
  EXPECT_EQ(mint_ticket(client, "a"), std::unexpected(K::BadReply));
  const double took = seconds_since(start);
  EXPECT_GE(took, 7.8);
  EXPECT_LT(took, 10.5);
}

// The server accepts the connection but holds back its head for 30 s. The connect timeout of 4 s
// is therefore already met, and the 8 s limit is what ends the call.
TEST_F(SigninHttp, MissingHeadIsUnavailableAfterAboutEightSeconds) {
  HttpsStub stub(json::array({{{"status", 200}, {"body", "{}"}, {"head_delay", 30}}}));
  auto client = signin_http_client(stub.origin());
  const auto start = Clock::now();
  EXPECT_EQ(mint_ticket(client, "a"), std::unexpected(K::Unavailable));
  const double took = seconds_since(start);
  EXPECT_GE(took, 7.8);
  EXPECT_LT(took, 10.5);
}

TEST_F(SigninHttp, BodyGetsItsOwnDeadlineAfterTheHead) {
  // 5 s to the head and 5 s more for the body: past 8 s in all, within both deadlines.
  HttpsStub stub(json::array({{{"status", 200},
                               {"body", R"({"ticket":"0123456789abcdef"})"},
                               {"head_delay", 5},
                               {"stall_after", 3},
                               {"stall", 5}}}));
  auto client = signin_http_client(stub.origin());
  const auto start = Clock::now();
  EXPECT_EQ(mint_ticket(client, "a"), "0123456789abcdef");
  // The lower bound proves that the delays really took place: one 8 s deadline over head and body
  // would have ended the call before 9.5 s.
  EXPECT_GE(seconds_since(start), 9.5);
}

// Uses TEST and not the fixture, so it also runs outside the sandbox; it sends no request and
// needs no server.
TEST(SigninHttpClient, Settings) {
  auto client = signin_http_client();
  EXPECT_TRUE(client.usable());
  EXPECT_EQ(client.origin(), "https://app.tovek.io");
  EXPECT_EQ(client.settings().connect_timeout, std::chrono::milliseconds(4000));
  EXPECT_EQ(client.settings().total_timeout, std::chrono::milliseconds(8000));
  EXPECT_EQ(client.settings().user_agent, "TovekDesktop-Signin/0.1.0");
}

}  // namespace
}  // namespace tovek::signin
