// The gateway's HTTP API on cpp-httplib: JSON in and out, every refusal with a JSON body
// {"error": "..."}.
//
//   POST /v1/messages         queue a request's messages; 202 once they are committed
//   GET  /v1/messages/{id}    one message
//   GET  /v1/messages         messages in id order (state, after, limit)
//   GET  /v1/inbox            every host's received messages in id order (after, limit; wait:
//                             long polling)
//   GET  /v1/inbox/{id}       one received message
//   DELETE /v1/inbox/{id}     deletes it (the store still knows it was received)
//   GET  /v1/modems           every host's modems, by host and port
//   GET  /v1/health           {"status": "ok", "modems_ready": N, "queued": N}; 503 with
//                             {"status": "database unavailable", ...} while it is away
//   GET  /metrics             Prometheus text
//
// 401 without the bearer token when there is one, 404 for other paths, 405 for other methods,
// 413 for bodies over MAX_BODY_BYTES, 400 for a request that breaks a rule (nothing of it is
// queued), 503 when the store is out of reach and 500 when it failed otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "gateway/gateway_log.h"
#include "gateway/inbox_wait.h"
#include "store/message_store.h"

namespace httplib {
class Server;
struct Request;
struct Response;
}  // namespace httplib

constexpr std::size_t MAX_BODY_BYTES = 1024 * 1024;

class CHttpApi {
  public:
    // `token` empty: no token asked for. `messagesQueued` runs after every commit of new
    // messages, on the request's thread.
    CHttpApi(CMessageStore& store, CGatewayLog& log, std::string token,
             std::function<void()> messagesQueued);
    ~CHttpApi();
    CHttpApi(const CHttpApi&) = delete;
    CHttpApi& operator=(const CHttpApi&) = delete;

    // Takes the address; port 0 picks a free port. `boundPort` receives the port.
    bool Bind(const std::string& host, int32_t port, int32_t& boundPort, std::string& error);
    // Answers requests until Stop. False when the listener failed on its own.
    bool Run();
    // From any thread: takes no new connection; Run returns once the requests in progress are
    // answered (a long poll of the inbox answers at once with what there is).
    void Stop();
    // The store committed inbox rows up to `newestId`: the long polls waiting for them answer.
    void InboxCommitted(int64_t newestId);

  private:
    void Handle(const httplib::Request& request, httplib::Response& response);
    void PostMessages(const httplib::Request& request, httplib::Response& response);
    void GetMessage(const httplib::Request& request, httplib::Response& response, int64_t id);
    void ListMessages(const httplib::Request& request, httplib::Response& response);
    void ListInbox(const httplib::Request& request, httplib::Response& response);
    void GetInbox(const httplib::Request& request, httplib::Response& response, int64_t id);
    void DeleteInbox(const httplib::Request& request, httplib::Response& response, int64_t id);
    void ListModems(const httplib::Request& request, httplib::Response& response);
    void Health(const httplib::Request& request, httplib::Response& response);
    void Metrics(const httplib::Request& request, httplib::Response& response);
    // The message counts and the modems in port order, for the status endpoints; false after
    // the store's failure was answered.
    bool ReadStatus(const httplib::Request& request, httplib::Response& response,
                    MessageCounts& counts, std::vector<ModemRecord>& modems);
    // A refusal: its JSON body and a log line.
    void Refuse(const httplib::Request& request, httplib::Response& response, int status,
                const std::string& reason);
    // The store could not do it: 503 or 500.
    void StoreFailed(const httplib::Request& request, httplib::Response& response,
                     const StoreResult& result);
    // True when the store found the row; else the answer is given: 404 with `notFound` for a
    // row that is not there, or StoreFailed's.
    bool StoreFound(const httplib::Request& request, httplib::Response& response,
                    const StoreResult& result, const char* notFound);

    CMessageStore& m_store;
    CGatewayLog& m_log;
    const std::string m_token;
    const std::function<void()> m_messagesQueued;
    CInboxWait m_inboxWait;
    std::unique_ptr<httplib::Server> m_server;
};
