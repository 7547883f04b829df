// The serve command's options: what each takes, what is refused, and that a refusal never
// repeats a value.
#include "gateway/serve_options.h"

#include <gtest/gtest.h>

namespace {

using Args = std::vector<std::string>;

// With no arguments, parsing returns RUN and fills the defaults. The database path and token file
// stay empty, and the listener is loopback port 8686.
TEST(ServeOptions, DefaultsWithoutArguments) {
    ServeOptions options;
    std::string error;
    ASSERT_EQ(ParseServeOptions({}, options, error), SERVE_OPTIONS_RUN);
    EXPECT_EQ(options.databasePath, "");
    EXPECT_EQ(options.listenHost, "127.0.0.1");
    EXPECT_EQ(options.listenPort, 8686);
    EXPECT_EQ(options.tokenFile, "");
    EXPECT_EQ(options.logLevel, LOG_INFO);
    EXPECT_EQ(options.rescanSeconds, 30);
    EXPECT_EQ(options.blockAfter, 3);
    EXPECT_EQ(options.blockForSeconds, 600);
    EXPECT_EQ(options.attempts, 3);
    EXPECT_EQ(options.dailyLimit, 0);
    EXPECT_EQ(options.partWaitSeconds, 600);
    EXPECT_FALSE(options.keepOnModem);
    EXPECT_TRUE(options.onReceive.empty());
}

// "--opt value" and "--opt=value" forms mix freely. A value containing a space stays one value. A
// repeated option keeps its later value, so --attempts 100 followed by --attempts=7 gives 7.
TEST(ServeOptions, AcceptedForms) {
    ServeOptions options;
    std::string error;
    ASSERT_EQ(ParseServeOptions({"--db",
                                 "/tmp/a b.db",
                                 "--listen=0.0.0.0:0",
                                 "--token-file",
                                 "/etc/t",
                                 "--verbose",
                                 "--rescan=5",
                                 "--block-after",
                                 "1",
                                 "--block-for",
                                 "604800",
                                 "--attempts",
                                 "100",
                                 "--daily-limit=0",
                                 "--attempts=7",
                                 "--name",
                                 "GW-East",
                                 "--part-wait=1",
                                 "--keep-on-modem",
                                 "--on-receive",
                                 "/usr/local/bin/sms-hook 'a b' --flag"},
                                options, error),
              SERVE_OPTIONS_RUN)
        << error;
    EXPECT_EQ(options.databasePath, "/tmp/a b.db");
    // --name is stored lowercased: "GW-East" becomes "gw-east".
    EXPECT_EQ(options.name, "gw-east");
    EXPECT_EQ(options.listenHost, "0.0.0.0");
    // Port 0 is accepted, while 65536 is refused among the refusals, so ports run from 0 to 65535.
    EXPECT_EQ(options.listenPort, 0);
    EXPECT_EQ(options.tokenFile, "/etc/t");
    EXPECT_EQ(options.logLevel, LOG_DEBUG);
    EXPECT_EQ(options.rescanSeconds, 5);
    EXPECT_EQ(options.blockAfter, 1);
    EXPECT_EQ(options.blockForSeconds, 604800);
    EXPECT_EQ(options.attempts, 7);  // the later one wins
    EXPECT_EQ(options.dailyLimit, 0);
    EXPECT_EQ(options.partWaitSeconds, 1);
    EXPECT_TRUE(options.keepOnModem);
    // The single value is split on blanks, with single quotes grouping: 'a b' becomes one argument
    // without its quotes.
    EXPECT_EQ(options.onReceive, (Args{"/usr/local/bin/sms-hook", "a b", "--flag"}));

    // An IPv6 host is written in brackets and stored without them. Dotted, hyphenated host names
    // pass as written.
    const struct {
        const char* listen;
        const char* host;
        int32_t port;
    } listens[] = {
        {"[::1]:8686", "::1", 8686},
        {"localhost:65535", "localhost", 65535},
        {"gw-01.example.org:80", "gw-01.example.org", 80},
    };
    // The same options object is reused for each call; only host and port are checked after each
    // one.
    for (const auto& c : listens) {
        ASSERT_EQ(ParseServeOptions({"--listen", c.listen}, options, error), SERVE_OPTIONS_RUN)
            << c.listen;
        EXPECT_EQ(options.listenHost, c.host);
        EXPECT_EQ(options.listenPort, c.port);
    }
    EXPECT_EQ(ParseServeOptions({"--quiet"}, options, error), SERVE_OPTIONS_RUN);
    EXPECT_EQ(options.logLevel, LOG_ERROR);
    // --help returns HELP even after other valid options.
    EXPECT_EQ(ParseServeOptions({"--db", "x", "--help"}, options, error), SERVE_OPTIONS_HELP);
}

// Only long options exist, so "-q" is an unexpected argument. An empty value ("--db=" or "")
// counts as missing. Out-of-range, signed, trailing-junk and overflowing numbers are all refused.
// A bare IPv6 address without brackets, a missing host or port, and hosts containing a space or a
// slash are refused by --listen.
TEST(ServeOptions, Refusals) {
    const struct {
        Args args;
        const char* says;
    } cases[] = {
        {{"--bogus"}, "unknown option --bogus"},
        {{"--token=hunter2"}, "unknown option --token"},
        {{"serve"}, "unexpected argument"},
        {{"-q"}, "unexpected argument"},
        {{"--db"}, "--db needs a value"},
        {{"--db="}, "--db needs a value"},
        {{"--token-file", ""}, "--token-file needs a value"},
        {{"--quiet=yes"}, "--quiet takes no value"},
        {{"--quiet", "--verbose"}, "exclude each other"},
        {{"--attempts", "0"}, "--attempts takes a whole number from 1 to 100"},
        {{"--attempts", "101"}, "--attempts"},
        {{"--attempts", "-1"}, "--attempts"},
        {{"--attempts", "3x"}, "--attempts"},
        {{"--attempts", "99999999999999999999"}, "--attempts"},
        {{"--rescan", "0"}, "--rescan takes a whole number from 1 to 86400"},
        {{"--block-for", "604801"}, "--block-for"},
        {{"--daily-limit", "1000001"}, "--daily-limit"},
        {{"--listen", "8686"}, "--listen takes HOST:PORT"},
        {{"--listen", ":8686"}, "--listen"},
        {{"--listen", "127.0.0.1:65536"}, "--listen"},
        {{"--listen", "127.0.0.1:"}, "--listen"},
        {{"--listen", "::1:8686"}, "--listen"},
        {{"--listen", "[::1]8686"}, "--listen"},
        {{"--listen", "host name:80"}, "--listen"},
        {{"--listen", "a/b:80"}, "--listen"},
        {{"--name", "gw east"}, "--name takes a host name"},
        {{"--name="}, "--name needs a value"},
        {{"--part-wait", "0"}, "--part-wait takes a whole number from 1 to 604800"},
        {{"--keep-on-modem=yes"}, "--keep-on-modem takes no value"},
        {{"--on-receive"}, "--on-receive needs a value"},
        {{"--on-receive", " \t "}, "--on-receive: no command in it"},
        {{"--on-receive", "hook 'hunter2"}, "--on-receive: a single quote is not closed"},
    };
    for (const auto& c : cases) {
        ServeOptions options;
        std::string error;
        EXPECT_EQ(ParseServeOptions(c.args, options, error), SERVE_OPTIONS_BAD) << c.says;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // No refusal may echo the value it was given. Here that is the text after the unknown
        // --token or inside the unclosed quote.
        EXPECT_EQ(error.find("hunter2"), std::string::npos) << error;
    }
}

TEST(ServeOptions, LoopbackHosts) {
    for (const char* host : {"127.0.0.1", "127.1.2.3", "localhost", "LocalHost", "::1"}) {
        EXPECT_TRUE(IsLoopbackHost(host)) << host;
    }
    for (const char* host : {"0.0.0.0", "::", "128.0.0.1", "10.0.0.127", "127.0.0.256", "127.0.0",
                             "127.0.0.1.5", "localhost.example.org", "127.1", "example.org", ""}) {
        EXPECT_FALSE(IsLoopbackHost(host)) << host;
    }
}

}  // namespace
