// libFuzzer target for the gateway's request rules: ParseMessageRequest on any body,
// ParseListQuery on the input cut into query pairs at '&' and '=', and ParseMessageId on the
// input as a path segment. What is accepted must keep every rule.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "codec/number_rules.h"
#include "fuzz/fuzz_support.h"
#include "gateway/message_request.h"

namespace {

std::multimap<std::string, std::string> QueryPairs(const std::string& text) {
    std::multimap<std::string, std::string> query;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t end = text.find('&', start);
        if (end == std::string::npos) end = text.size();
        const std::string pair = text.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        query.emplace(pair.substr(0, equals),
                      equals == std::string::npos ? std::string() : pair.substr(equals + 1));
        start = end + 1;
    }
    return query;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);

    std::vector<NewMessage> messages;
    std::string error;
    const bool accepted = ParseMessageRequest(text, messages, error);
    fuzz::Require(accepted == !messages.empty());
    fuzz::Require(accepted || !error.empty());
    fuzz::Require(messages.size() <= MAX_DESTINATIONS_PER_REQUEST);
    for (const NewMessage& message : messages) {
        fuzz::Require(IsValidDestination(message.destination));
        fuzz::Require(!message.text.empty() && message.text.size() <= text.size());
        fuzz::Require(message.port.empty() || IsPortName(message.port));
    }

    MessageFilter filter;
    if (ParseListQuery(QueryPairs(text), filter, error)) {
        fuzz::Require(filter.limit >= 1 && filter.limit <= MAX_LIST_LIMIT);
        fuzz::Require(filter.afterId >= 0);
    }

    int64_t id = 0;
    if (ParseMessageId(text, id)) fuzz::Require(id > 0);
    return 0;
}
