// The message API's requests: bodies accepted whole or refused whole with the field and the
// rule, the list query, and message ids in paths.
#include "gateway/message_request.h"

#include <gtest/gtest.h>

namespace {

std::string Repeat(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// to and text are spliced in as raw JSON, so a row can pass a number, null or a broken value in
// either field.
std::string Body(const std::string& to, const std::string& text) {
    return "{\"to\": " + to + ", \"text\": " + text + "}";
}

// Destinations(2) gives ["13800131000","13800131001"]. The suffix is 1000 + i % 9000, so it always
// has four digits. Every entry after the first gets a leading comma.
std::string Destinations(std::size_t count) {
    std::string list = "[";
    for (std::size_t i = 0; i < count; ++i)
        list += (i ? ",\"1380013" : "\"1380013") + std::to_string(1000 + i % 9000) + "\"";
    return list + "]";
}

TEST(MessageRequest, AcceptedRequestsGiveOneMessagePerDestinationWithTheTextAsGiven) {
    // Rows that leave out report get false from aggregate initialisation, which is what a body
    // without a report field must give. A repeated destination is kept, in its place in the list.
    const struct {
        std::string body;
        std::vector<std::string> destinations;
        std::string text;
        std::string port;
        bool report;
    } cases[] = {
        {Body("\"13800138000\"", "\"hi\""), {"13800138000"}, "hi", ""},
        {R"({"to": ["13800138000", "10086"], "text": "hi", "report": true})",
         {"13800138000", "10086"},
         "hi",
         "",
         true},
        {R"({"to": "13800138000", "text": "hi", "report": false})", {"13800138000"}, "hi", ""},
        {R"({"port": "COM12", "text": "\"quoted\" ", "to": ["13800138000", "+8613800138001", "13800138000"]})",
         {"13800138000", "+8613800138001", "13800138000"},
         "\"quoted\" ",
         "COM12"},
        {Body("\"10086\"", R"("a\u0000b")"), {"10086"}, std::string("a\0b", 3), ""},
        {Body("\"10086\"", R"("\ud83d\ude00 \u4f60\u597d")"),
         {"10086"},
         "\xf0\x9f\x98\x80 \xe4\xbd\xa0\xe5\xa5\xbd",
         ""},
        {Body("\"10086\"", "\"" + Repeat("a", 255 * 153) + "\""),
         {"10086"},
         Repeat("a", 255 * 153),
         ""},
        {Body("\"10086\"", "\"" + Repeat("\xe4\xbd\xa0", 255 * 67) + "\""),
         {"10086"},
         Repeat("\xe4\xbd\xa0", 255 * 67),
         ""},
        {"\xef\xbb\xbf" + Body("\"10086\"", "\"x\"") + "\n", {"10086"}, "x", ""},
    };
    // The text limits are exact. 255 * 153 one-byte letters and 255 * 67 three-byte characters
    // pass here, and one character more of either is refused in the next test as longer than 255
    // message parts.
    for (const auto& c : cases) {
        std::vector<NewMessage> messages;
        std::string error;
        ASSERT_TRUE(ParseMessageRequest(c.body, messages, error))
            << error << " " << c.body.substr(0, 80);
        // The size is asserted first, so the index loop stays within both vectors.
        ASSERT_EQ(messages.size(), c.destinations.size());
        for (std::size_t i = 0; i < messages.size(); ++i) {
            EXPECT_EQ(messages[i].destination, c.destinations[i]);
            EXPECT_EQ(messages[i].text, c.text);
            EXPECT_EQ(messages[i].port, c.port);
            EXPECT_EQ(messages[i].report, c.report);
        }
    }
    // 1000 destinations is the most that is accepted; 1001 is refused in the next test.
    std::vector<NewMessage> messages;
    std::string error;
    ASSERT_TRUE(ParseMessageRequest(Body(Destinations(1000), "\"x\""), messages, error)) << error;
    EXPECT_EQ(messages.size(), 1000u);
}

TEST(MessageRequest, RefusedRequestsNameTheFieldAndQueueNothing) {
    const struct {
        std::string body;
        const char* says;
    } cases[] = {
        {"", "body: not valid JSON"},
        {"{", "body: not valid JSON"},
        {"\"text\"", "body: not valid JSON"},
        {"[]", "body: must be a JSON object"},
        {Body("\"13800138000\"", "\"hi\"") + " x", "body: not valid JSON"},
        {R"({"to": "13800138000", "to": "13800138001", "text": "hi"})", "body: not valid JSON"},
        {R"({"to": "13800138000", "text": "hi",})", "body: not valid JSON"},
        {"{\"to\": " + Repeat("[", 200) + Repeat("]", 200) + "}", "body: not valid JSON"},
        {R"({"to": "13800138000", "text": "hi", "report": "yes"})",
         "report: must be true or false"},
        {R"({"to": "13800138000", "text": "hi", "report": 1})", "report: must be true or false"},
        {R"({"to": "13800138000", "text": "hi", "bcc": "gw2"})", "bcc: unknown field"},
        {R"({"to": "13800138000", "text": "hi", "host": "gw 2"})",
         "host: must be a gateway's name"},
        {R"({"to": "13800138000", "text": "hi", "host": ["gw2"]})",
         "host: must be a gateway's name"},
        {R"({"text": "hi"})", "to: missing"},
        {Body("13800138000", "\"hi\""), "to: must be a string or an array of strings"},
        {Body("null", "\"hi\""), "to: must be a string or an array of strings"},
        {Body("[]", "\"hi\""), "to: must name at least one destination"},
        {Body("[\"13800138000\", 5]", "\"hi\""), "to[1]: must be a string"},
        {Body("[\"13800138000\", \"1380\"]", "\"hi\""), "to[1]: not a destination number"},
        {Body("\"138 0013 8000\"", "\"hi\""), "to: not a destination number"},
        {Body("\"13800138000,13800138001\"", "\"hi\""), "to: not a destination number"},
        {Body(Destinations(1001), "\"hi\""), "to: at most 1000 destinations"},
        {R"({"to": "13800138000"})", "text: missing"},
        {Body("\"13800138000\"", "\"\""), "text: must not be empty"},
        {Body("\"13800138000\"", "5"), "text: must be a string"},
        {Body("\"13800138000\"", "null"), "text: must be a string"},
        {Body("\"13800138000\"", "\"\xff\xfe\""), "text: must be valid UTF-8"},
        {Body("\"13800138000\"", "\"\xed\xa0\x80\""), "text: must be valid UTF-8"},
        {Body("\"13800138000\"", R"("\udc00")"), "text: must be valid UTF-8"},
        {Body("\"13800138000\"", R"("\ud800")"), "body: not valid JSON"},
        {Body("\"13800138000\"", "\"" + Repeat("a", 255 * 153 + 1) + "\""),
         "text: longer than 255 message parts"},
        {Body("\"13800138000\"", "\"" + Repeat("\xe4\xbd\xa0", 255 * 67 + 1) + "\""),
         "text: longer than 255 message parts"},
    };
    // messages starts with one entry, so the test sees that a refusal empties it and queues
    // nothing. rfind(says, 0) == 0 checks that the error begins with the field and the rule.
    for (const auto& c : cases) {
        std::vector<NewMessage> messages{{"x", "y", ""}};
        std::string error;
        EXPECT_FALSE(ParseMessageRequest(c.body, messages, error)) << c.says;
        EXPECT_EQ(error.rfind(c.says, 0), 0u) << error << " (wanted: " << c.says << ")";
        EXPECT_TRUE(messages.empty());
    }
    // Lower case, COM0, a leading zero, COM1000, a missing number, a trailing blank, a device
    // path, an empty string, a number and null all get the same port error.
    for (const char* port : {"\"com3\"", "\"COM0\"", "\"COM03\"", "\"COM1000\"", "\"COM\"",
                             "\"COM3 \"", "\"/dev/ttyUSB0\"", "\"\"", "3", "null"}) {
        std::vector<NewMessage> messages;
        std::string error;
        EXPECT_FALSE(ParseMessageRequest(
            std::string(R"({"to": "13800138000", "text": "hi", "port": )") + port + "}", messages,
            error))
            << port;
        EXPECT_EQ(error.rfind("port: must be a port name", 0), 0u) << error;
    }
}

TEST(MessageRequest, HostNames) {
    const struct {
        const char* text;
        const char* name;  // null: refused
    } cases[] = {
        {"gw1", "gw1"},
        {"GW-East.Example.COM", "gw-east.example.com"},
        {"a_b", "a_b"},
        {"1", "1"},
        {"", nullptr},
        {"gw 1", nullptr},
        {"-gw", nullptr},
        {"gw-", nullptr},
        {"gw..example", nullptr},
        {".gw", nullptr},
        {"gw.", nullptr},
        {"gw/1", nullptr},
        {"g\xc3\xa9", nullptr},
    };
    // Names are folded to lower case. A label may hold an underscore or be a bare digit, but it
    // must not start or end with a hyphen. Empty labels, blanks, slashes and non-ASCII bytes are
    // refused.
    for (const auto& c : cases) {
        std::string name = "before";
        EXPECT_EQ(ParseHostName(c.text, name), c.name != nullptr) << c.text;
        // name is compared only on success, so what a refusal leaves in it is not checked.
        if (c.name != nullptr) {
            EXPECT_EQ(name, c.name);
        }
    }
    std::string name;
    // Two labels of 63 letters each pass, a single label of 64 fails, and 254 letters fail as
    // well.
    EXPECT_TRUE(ParseHostName(std::string(63, 'a') + "." + std::string(63, 'b'), name));
    EXPECT_FALSE(ParseHostName(std::string(64, 'a'), name));
    EXPECT_FALSE(ParseHostName(std::string(254, 'a'), name));

    // Where hosts share the database a message may name any; else only this gateway's. A port
    // without a host is this host's port.
    std::vector<NewMessage> messages = {
        {"10086", "x", "COM3", ""}, {"10086", "x", "", "gw-b"}, {"10086", "x", "", ""}};
    std::string error;
    // With sharing on, the port-only entry gets this gateway's name "gw-a", the named host "gw-b"
    // is kept, and the entry with neither stays empty.
    ASSERT_TRUE(PlaceMessages(messages, "gw-a", true, error)) << error;
    EXPECT_EQ(messages[0].host, "gw-a");
    EXPECT_EQ(messages[1].host, "gw-b");
    EXPECT_EQ(messages[2].host, "");
    // The same list, which already has gw-a in its first entry, is refused once sharing is off
    // because of the gw-b entry. Removing that entry lets it pass.
    EXPECT_FALSE(PlaceMessages(messages, "gw-a", false, error));
    EXPECT_EQ(error.rfind("host: no other host", 0), 0u) << error;
    messages.erase(messages.begin() + 1);
    EXPECT_TRUE(PlaceMessages(messages, "gw-a", false, error));
}

TEST(MessageRequest, ListQuery) {
    using Query = std::multimap<std::string, std::string>;
    MessageFilter filter;
    std::string error;
    // An empty query means any state, starting from the beginning, with a limit of 100.
    ASSERT_TRUE(ParseListQuery({}, filter, error));
    EXPECT_TRUE(filter.anyState);
    EXPECT_EQ(filter.afterId, 0);
    EXPECT_EQ(filter.limit, 100);
    // 1000 is the largest limit accepted; 1001 is refused below.
    ASSERT_TRUE(ParseListQuery(Query{{"state", "failed"}, {"after", "17"}, {"limit", "1000"}},
                               filter, error));
    EXPECT_FALSE(filter.anyState);
    EXPECT_EQ(filter.state, MESSAGE_FAILED);
    EXPECT_EQ(filter.afterId, 17);
    EXPECT_EQ(filter.limit, 1000);

    const struct {
        Query query;
        const char* says;
    } cases[] = {
        {{{"state", "done"}}, "state: must be queued"},
        {{{"state", ""}}, "state: must be queued"},
        {{{"after", "-1"}}, "after: must be a message id"},
        {{{"after", "1e3"}}, "after: must be a message id"},
        {{{"after", "9999999999999999999"}}, "after: must be a message id"},
        {{{"limit", "0"}}, "limit: must be a whole number from 1 to 1000"},
        {{{"limit", "1001"}}, "limit: must be a whole number from 1 to 1000"},
        {{{"limit", ""}}, "limit: must be"},
        {{{"limit", "5"}, {"limit", "6"}}, "limit: given more than once"},
        {{{"page", "2"}}, "page: unknown query parameter"},
    };
    // The same filter is reused after each refusal. Only the verdict and the start of the error
    // are checked, not what the filter is left holding.
    for (const auto& c : cases) {
        EXPECT_FALSE(ParseListQuery(c.query, filter, error)) << c.says;
        EXPECT_EQ(error.rfind(c.says, 0), 0u) << error;
    }
}

TEST(MessageRequest, InboxQuery) {
    using Query = std::multimap<std::string, std::string>;
    InboxFilter filter;
    // wait starts at -1, so the test sees the parser set it to 0 when the query has no wait.
    int32_t wait = -1;
    std::string error;
    ASSERT_TRUE(ParseInboxQuery({}, filter, wait, error));
    EXPECT_EQ(filter.afterId, 0);
    EXPECT_EQ(filter.limit, 100);
    EXPECT_EQ(wait, 0);
    // 60 is the longest wait accepted; 61 is refused below.
    ASSERT_TRUE(ParseInboxQuery(Query{{"after", "17"}, {"limit", "5"}, {"wait", "60"}}, filter,
                                wait, error));
    EXPECT_EQ(filter.afterId, 17);
    EXPECT_EQ(filter.limit, 5);
    EXPECT_EQ(wait, 60);

    const struct {
        Query query;
        const char* says;
    } cases[] = {
        {{{"wait", "61"}}, "wait: must be a whole number of seconds from 0 to 60"},
        {{{"wait", "-1"}}, "wait: must be"},
        {{{"wait", "1.5"}}, "wait: must be"},
        {{{"wait", "1"}, {"wait", "2"}}, "wait: given more than once"},
        {{{"after", "x"}}, "after: must be an inbox id"},
        {{{"limit", "1001"}}, "limit: must be a whole number from 1 to 1000"},
        {{{"state", "sent"}},
         "state: unknown query parameter (only after, limit and wait are taken)"},
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(ParseInboxQuery(c.query, filter, wait, error)) << c.says;
        EXPECT_EQ(error.rfind(c.says, 0), 0u) << error;
    }
}

TEST(MessageRequest, MessageIdsInPaths) {
    int64_t id = 0;
    ASSERT_TRUE(ParseMessageId("17", id));
    EXPECT_EQ(id, 17);
    ASSERT_TRUE(ParseMessageId("999999999999999999", id));
    // 999999999999999999 has 18 digits and fits in an int64.
    EXPECT_EQ(id, 999999999999999999);
    // 9999999999999999999 is above the int64 maximum of 9223372036854775807. 18446744073709551617
    // is 2^64 + 1, which would wrap to 1 if the parse overflowed, so both must be refused and not
    // give a small id.
    for (const char* bad : {"", "0", "-1", "+1", "1.0", "0x10", "abc", "17/", "9999999999999999999",
                            "18446744073709551617"}) {
        EXPECT_FALSE(ParseMessageId(bad, id)) << bad;
    }
}

}  // namespace
