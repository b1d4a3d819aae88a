// The page host's command line and which documents it trusts.
#include <glib.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "console_text.h"
#include "page_options.h"

namespace {

using fgpage::IsTrusted;
using fgpage::OriginOf;

TEST(PageTrust, OriginsAreWrittenOneWay) {
  EXPECT_EQ(OriginOf("HTTP://Example.COM:80/a?b#c"), "http://example.com") << "the default port is left out";
  EXPECT_EQ(OriginOf("https://example.com:443/"), "https://example.com");
  EXPECT_EQ(OriginOf("https://example.com:8443/x"), "https://example.com:8443");
  EXPECT_EQ(OriginOf("http://127.0.0.1:8080"), "http://127.0.0.1:8080");
  EXPECT_EQ(OriginOf("http://[::1]:8080/"), "http://[::1]:8080");
  EXPECT_EQ(OriginOf("file:///tmp/page.html"), "file://");
  for (const char* other : {"ftp://example.com/", "about:blank", "data:text/html,x", "http://", "no uri", "", "http://a b/"})
    EXPECT_EQ(OriginOf(other), "") << other;
  EXPECT_EQ(OriginOf("http://example.com/" + std::string(fgpage::kMaxUriBytes, 'a')), "") << "an over-long URI";
}

TEST(PageTrust, OnlyTheChosenFileAndAllowedOriginsAreTrusted) {
  fgpage::Trust trust;
  trust.trustedFile = "file:///home/user/page.html";
  trust.allowedOrigins = {"http://127.0.0.1:8080"};
  EXPECT_TRUE(IsTrusted(trust, "file:///home/user/page.html"));
  EXPECT_TRUE(IsTrusted(trust, "file:///home/user/page.html?again#top")) << "the same document";
  EXPECT_TRUE(IsTrusted(trust, "http://127.0.0.1:8080/any/page.html"));
  EXPECT_FALSE(IsTrusted(trust, "file:///home/user/other.html")) << "another local file was not chosen";
  EXPECT_FALSE(IsTrusted(trust, "file:///home/user/page.html.evil"));
  EXPECT_FALSE(IsTrusted(trust, "http://127.0.0.1:8081/")) << "another port";
  EXPECT_FALSE(IsTrusted(trust, "https://127.0.0.1:8080/")) << "another scheme";
  EXPECT_FALSE(IsTrusted(trust, "http://127.0.0.1:8080@evil.example/")) << "the host is what counts";
  for (const char* other : {"about:blank", "", "data:text/html,x", "javascript:1"})
    EXPECT_FALSE(IsTrusted(trust, other)) << other;
  EXPECT_FALSE(IsTrusted(fgpage::Trust{}, "file:///home/user/page.html")) << "a URL page trusts no file";
}

class PageOptions : public ::testing::Test {
 protected:
  bool Parse(std::vector<std::string> args) {
    m_options = fgpage::Options{};
    m_error.clear();
    return fgpage::ParseOptions(args, m_options, m_error);
  }
  fgpage::Options m_options;
  std::string m_error;
};

TEST_F(PageOptions, AFilePageIsTrustedAndAUrlIsNot) {
  char name[] = "/tmp/fg-page-XXXXXX";
  int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_TRUE(Parse({"--console", "--size", "800x600", name})) << m_error;
  EXPECT_TRUE(m_options.console);
  EXPECT_EQ(m_options.width, 800);
  EXPECT_EQ(m_options.height, 600);
  EXPECT_EQ(m_options.pageUri, std::string("file://") + name);
  EXPECT_EQ(m_options.trust.trustedFile, m_options.pageUri);
  ASSERT_TRUE(Parse({std::string("file://") + name})) << m_error;
  EXPECT_EQ(m_options.trust.trustedFile, std::string("file://") + name) << "a file URL names the page file given";
  unlink(name);
  EXPECT_FALSE(Parse({name}));
  EXPECT_NE(m_error.find("cannot find the page"), std::string::npos);

  ASSERT_TRUE(Parse({"--allow-origin", "HTTP://LocalHost:80/", "http://localhost/page.html"})) << m_error;
  EXPECT_EQ(m_options.trust.trustedFile, "");
  EXPECT_EQ(m_options.trust.allowedOrigins, std::vector<std::string>{"http://localhost"});
  EXPECT_FALSE(m_options.console);
  EXPECT_FALSE(m_options.keepData) << "website data lives in memory unless asked";
  ASSERT_TRUE(Parse({"--keep-data", "http://localhost/"})) << m_error;
  EXPECT_TRUE(m_options.keepData);
}

TEST_F(PageOptions, HelpIsAnAnswerOfItsOwn) {
  for (const char* help : {"--help", "-h"}) {
    ASSERT_TRUE(Parse({help})) << m_error;
    EXPECT_TRUE(m_options.help);
    ASSERT_TRUE(Parse({"--console", help, "no-such-page.html"})) << "nothing after the request is read";
    EXPECT_TRUE(m_options.help);
    EXPECT_EQ(m_options.pageUri, "");
  }
}

TEST_F(PageOptions, BadCommandLinesAreRefusedWithAReason) {
  const std::vector<std::vector<std::string>> bad = {
      {},
      {"--console"},
      {"a.html", "b.html"},
      {"--unknown", "http://a/"},
      {"--size", "199x150", "http://a/"},
      {"--size", "200x149", "http://a/"},
      {"--size", "8193x600", "http://a/"},
      {"--size", "x600", "http://a/"},
      {"--size", "800x", "http://a/"},
      {"--size", "8e2x600", "http://a/"},
      {"--size", "99999999999x1", "http://a/"},
      {"--allow-origin", "file:///etc", "http://a/"},
      {"--allow-origin", "not an origin", "http://a/"},
      {"--allow-origin", "http://127.0.0.1:8080/page.html", "http://a/"},
      {"--allow-origin", "http://127.0.0.1:8080/?q", "http://a/"},
      {"--allow-origin", "http://127.0.0.1:8080#f", "http://a/"},
      {"--allow-origin", "http://user@127.0.0.1:8080", "http://a/"},
      {"--allow-origin"},
      {"ftp://a/"},
      {"http://a/" + std::string(fgpage::kMaxUriBytes, 'x')},
  };
  for (const auto& args : bad) {
    EXPECT_FALSE(Parse(args)) << (args.empty() ? "(nothing)" : args[0]);
    EXPECT_NE(m_error, "");
  }
  EXPECT_TRUE(Parse({"--size", "200x150", "http://a/"})) << m_error;
  EXPECT_TRUE(Parse({"--size", "8192x8192", "http://a/"})) << m_error;

  std::vector<std::string> origins;
  for (size_t i = 0; i < fgpage::kMaxAllowedOrigins; ++i) {
    origins.push_back("--allow-origin");
    origins.push_back("http://host" + std::to_string(i));
  }
  origins.push_back("http://a/");
  EXPECT_TRUE(Parse(origins)) << m_error;
  origins.insert(origins.begin(), {"--allow-origin", "http://one-more"});
  EXPECT_FALSE(Parse(origins));
  EXPECT_NE(m_error.find("more than 64 origins"), std::string::npos) << m_error;
}

}  // namespace

namespace {

TEST(PageConsole, LinesArePrintableAndCannotPassForTheHost) {
  using fgpage::ConsoleLine;
  EXPECT_EQ(ConsoleLine("plain \xC3\xA9\ttab"), "plain \xC3\xA9\ttab") << "text and tabs stay as they are";
  EXPECT_EQ(ConsoleLine("\x1B[2Jred\x07"), "\\x1B[2Jred\\x07") << "escape sequences are shown, not run";
  EXPECT_EQ(ConsoleLine("one\ntwo\r"), "one\ntwo\\x0D") << "lines stay lines; a return does not overwrite";
  EXPECT_EQ(ConsoleLine("ok\nfgpage: fake\n"), "ok\npage: fgpage: fake\n") << "every line is marked";
  EXPECT_EQ(ConsoleLine(std::string("a\0b", 3)), "a\\x00b");
  EXPECT_EQ(ConsoleLine("\xC2\x9B\xE2\x80\xAE" "evil\x7F"), "\\u009B\\u202Eevil\\x7F") << "C1 and bidi controls";
  EXPECT_EQ(ConsoleLine("\xFF\xC3("), "\\xFF\\xC3(") << "bytes that are not UTF-8 are shown as bytes";
  EXPECT_EQ(ConsoleLine("fgpage: the page's process ended (crashed)"),
            "page: fgpage: the page's process ended (crashed)");
  EXPECT_EQ(ConsoleLine(" fgpage: x"), " fgpage: x");

  std::string cut = ConsoleLine("a" + std::string(fgpage::kMaxConsoleBytes, '\x01'));
  EXPECT_LE(cut.size(), fgpage::kMaxConsoleBytes);
  EXPECT_EQ(cut.size() % 4, 1u) << "cut between escapes, never inside one";
  std::string wide;
  for (int i = 0; i < 40000; ++i) wide += "\xC3\xA9";
  EXPECT_TRUE(g_utf8_validate(ConsoleLine(wide).c_str(), -1, nullptr)) << "cut on a whole character";
}

}  // namespace
