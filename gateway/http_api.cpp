// The API's routes and answers. Every path and method reaches Handle (one catch-all handler per
// method), which checks the token first and then routes; what httplib itself refuses (a
// malformed request, a body over the limit) gets its JSON body in the error handler.
#include "gateway/http_api.h"

#include <httplib.h>
#include <json/json.h>
// On Windows httplib.h includes <windows.h>, whose GetMessage macro (GetMessageA) would rename
// this file's and the store's GetMessage.
#undef GetMessage

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "gateway/api_documents.h"
#include "gateway/bearer_token.h"
#include "gateway/message_request.h"

namespace {

// Worker threads: each holds one connection at a time, a keep-alive one until it idles out.
constexpr std::size_t HTTP_THREADS = 16;
// One connection serves at most this many requests before it is closed, and an idle one is closed
// after KEEP_ALIVE_SECONDS, which frees its worker for another connection.
constexpr std::size_t KEEP_ALIVE_REQUESTS = 1000;
constexpr time_t KEEP_ALIVE_SECONDS = 5;
// The constructor uses this one limit both for reading a request and for writing an answer.
constexpr time_t READ_TIMEOUT_SECONDS = 10;
// Long polls of the inbox that may wait at once: half the threads, so the others keep
// answering every other request.
constexpr std::size_t INBOX_WAIT_PLACES = HTTP_THREADS / 2;
// How often a waiting long poll looks at the store, for rows other processes stored.
constexpr uint32_t INBOX_POLL_MS = 250;

const char JSON_TYPE[] = "application/json; charset=utf-8";
// The content type of the Prometheus text exposition format, version 0.0.4.
const char METRICS_TYPE[] = "text/plain; version=0.0.4; charset=utf-8";
// A pattern every path matches, so each method's one handler receives all paths and Handle alone
// decides which exist.
const char ANY_PATH[] = ".*";

// Sets the status, the body and its type in one step; the error handler leaves an answer alone
// once a body is set here.
void ReplyJson(httplib::Response& response, int status, const Json::Value& body) {
    response.status = status;
    response.set_content(JsonBodyText(body), JSON_TYPE);
}

// HEAD is served by the same code as GET, so every read route accepts both and the Allow lists
// name them together.
bool IsRead(const httplib::Request& request) {
    return request.method == "GET" || request.method == "HEAD";
}

// The text of a refusal that httplib made before any handler ran.
std::string LibraryRefusalReason(int status) {
    // Only statuses httplib raises on its own are named; others fall to the generic text. With the
    // 1 MiB limit, 413 reads "body larger than 1048576 bytes".
    switch (status) {
        case 400:
            return "malformed request";
        case 404:
            return "no such path";
        case 405:
            return "method not allowed";
        case 413:
            return "body larger than " + std::to_string(MAX_BODY_BYTES) + " bytes";
        case 414:
            return "request line too long";
        default:
            return "request refused";
    }
}

}  // namespace

// m_server is declared last, so it is built after the members its handlers use and destroyed
// before them.
CHttpApi::CHttpApi(CMessageStore& store, CGatewayLog& log, std::string token,
                   std::function<void()> messagesQueued)
    : m_store(store),
      m_log(log),
      m_token(std::move(token)),
      m_messagesQueued(std::move(messagesQueued)),
      m_inboxWait(INBOX_WAIT_PLACES),
      m_server(new httplib::Server) {
    httplib::Server& server = *m_server;
    // Every request runs on one of HTTP_THREADS pool workers, so a long poll occupies one worker
    // for its whole wait.
    server.new_task_queue = [] { return new httplib::ThreadPool(HTTP_THREADS); };
    // Bodies past MAX_BODY_BYTES are refused with 413 before Handle runs; the error handler below
    // gives that refusal its JSON body.
    server.set_payload_max_length(MAX_BODY_BYTES);
    // httplib writes an answer's head and body apart; without this, Nagle's algorithm holds the
    // body back until the client's delayed acknowledgement of the head, some 40 ms.
    server.set_tcp_nodelay(true);
    server.set_keep_alive_max_count(KEEP_ALIVE_REQUESTS);
    server.set_keep_alive_timeout(KEEP_ALIVE_SECONDS);
    server.set_read_timeout(READ_TIMEOUT_SECONDS, 0);
    server.set_write_timeout(READ_TIMEOUT_SECONDS, 0);

    // All six method handlers share this one callable, which holds `this` and leaves every
    // decision to Handle.
    const httplib::Server::Handler handle = [this](const httplib::Request& request,
                                                   httplib::Response& response) {
        Handle(request, response);
    };
    // Only these six methods get a handler; a request with any other method never reaches Handle,
    // and the error handler gives httplib's refusal its body.
    server.Get(ANY_PATH, handle);
    server.Post(ANY_PATH, handle);
    server.Put(ANY_PATH, handle);
    server.Patch(ANY_PATH, handle);
    server.Delete(ANY_PATH, handle);
    server.Options(ANY_PATH, handle);

    // Called for every answer of status 400 and above; ours already have their body.
    const httplib::Server::HandlerWithResponse onError = [this](const httplib::Request& request,
                                                                httplib::Response& response) {
        // Refuse, StoreFailed and the exception handler set a JSON body, so only an answer httplib
        // made itself arrives empty. Example: a 2 MB POST arrives here as 413 with no body and
        // leaves with {"error": "body larger than 1048576 bytes"} and an info log line.
        if (response.body.empty()) {
            Refuse(request, response, response.status, LibraryRefusalReason(response.status));
        }
        // Handled tells httplib the answer is complete as set here.
        return httplib::Server::HandlerResponse::Handled;
    };
    server.set_error_handler(onError);
    // The exception itself is neither logged nor sent: the client gets a fixed "internal error"
    // and the log gets only the method and the path cut by Printable.
    server.set_exception_handler(
        [this](const httplib::Request& request, httplib::Response& response, std::exception_ptr) {
            m_log.Error("request failed inside the gateway: " + request.method + " " +
                        CGatewayLog::Printable(request.path));
            ReplyJson(response, 500, ErrorJson("internal error"));
        });
    // Runs after every answered request; testing Shows first means no line is built while debug
    // lines are hidden. The method is cut at 16 bytes and the address at 64.
    server.set_logger([this](const httplib::Request& request, const httplib::Response& response) {
        if (!m_log.Shows(LOG_DEBUG)) return;
        m_log.Debug(CGatewayLog::Printable(request.method, 16) + " " +
                    CGatewayLog::Printable(request.path) + " " + std::to_string(response.status) +
                    " from " + CGatewayLog::Printable(request.remote_addr, 64));
    });
}

// Defined here, where httplib::Server is a complete type, because the unique_ptr's deleter needs
// it and the header only declares the class.
CHttpApi::~CHttpApi() = default;

// With port 0 the system picks a free port and bind_to_any_port returns it, a value above 0 on
// success. Both failures give the same message, which for port 0 shows ":0".
bool CHttpApi::Bind(const std::string& host, int32_t port, int32_t& boundPort, std::string& error) {
    if (port == 0) {
        const int chosen = m_server->bind_to_any_port(host);
        if (chosen > 0) {
            boundPort = chosen;
            return true;
        }
    } else if (m_server->bind_to_port(host, port)) {
        boundPort = port;
        return true;
    }
    error = "cannot listen on " + host + ":" + std::to_string(port) +
            " (the port is taken, or the address is not one of this machine's)";
    return false;
}

// Blocks on the calling thread until Stop; Bind must have taken the address first.
bool CHttpApi::Run() {
    return m_server->listen_after_bind();
}

// The waits end before the server stops, so workers holding long polls answer and return instead
// of keeping Run from returning until their deadlines.
void CHttpApi::Stop() {
    m_inboxWait.Stop();  // a long poll in progress answers now
    m_server->stop();
}

// An id not above the newest one already seen changes nothing and wakes no one.
void CHttpApi::InboxCommitted(int64_t newestId) {
    m_inboxWait.Committed(newestId);
}

// The token is checked before routing, so without it every path, unknown ones included, gets 401
// and the caller learns nothing of which routes exist. An empty m_token turns the check off.
void CHttpApi::Handle(const httplib::Request& request, httplib::Response& response) {
    if (!m_token.empty() &&
        !AuthorizationMatches(request.get_header_value("Authorization"), m_token)) {
        response.set_header("WWW-Authenticate", "Bearer");
        Refuse(request, response, 401, "a valid \"Authorization: Bearer\" token is required");
        return;
    }
    const std::string& path = request.path;
    const std::string messagePrefix = "/v1/messages/";
    const std::string inboxPrefix = "/v1/inbox/";
    // The methods a path accepts, for the 405 at the end: read-only paths keep "GET, HEAD", a
    // branch with writes sets its own list, and every branch that does not return falls through to
    // that 405. Example: PUT /v1/modems gets 405 with Allow "GET, HEAD".
    std::string allowed = "GET, HEAD";
    if (path == "/v1/messages") {
        if (IsRead(request)) return ListMessages(request, response);
        if (request.method == "POST") return PostMessages(request, response);
        allowed = "GET, HEAD, POST";
    } else if (path.compare(0, messagePrefix.size(), messagePrefix) == 0) {
        int64_t id = 0;
        // The id is parsed before the method is looked at, so a bad id gives 404 whatever the
        // method.
        if (!ParseMessageId(path.substr(messagePrefix.size()), id)) {
            Refuse(request, response, 404, "no such message");
            return;
        }
        if (IsRead(request)) return GetMessage(request, response, id);
    } else if (path == "/v1/inbox") {
        if (IsRead(request)) return ListInbox(request, response);
    } else if (path.compare(0, inboxPrefix.size(), inboxPrefix) == 0) {
        int64_t id = 0;
        if (!ParseMessageId(path.substr(inboxPrefix.size()), id)) {
            Refuse(request, response, 404, "no such inbox message");
            return;
        }
        if (IsRead(request)) return GetInbox(request, response, id);
        if (request.method == "DELETE") return DeleteInbox(request, response, id);
        allowed = "GET, HEAD, DELETE";
    } else if (path == "/v1/modems") {
        if (IsRead(request)) return ListModems(request, response);
    } else if (path == "/v1/health") {
        if (IsRead(request)) return Health(request, response);
    } else if (path == "/metrics") {
        if (IsRead(request)) return Metrics(request, response);
    } else {
        Refuse(request, response, 404, "no such path");
        return;
    }
    // HTTP asks for an Allow header with every 405.
    response.set_header("Allow", allowed);
    Refuse(request, response, 405, "method not allowed here (allowed: " + allowed + ")");
}

// Parsing and placing both finish before the store is touched, so a request with any bad message
// is refused whole with 400 before anything is written.
void CHttpApi::PostMessages(const httplib::Request& request, httplib::Response& response) {
    std::vector<NewMessage> messages;
    std::string error;
    if (!ParseMessageRequest(request.body, messages, error) ||
        !PlaceMessages(messages, m_store.HostName(), m_store.SharedByHosts(), error)) {
        Refuse(request, response, 400, error);
        return;
    }
    std::vector<int64_t> ids;
    const StoreResult result = m_store.Enqueue(messages, ids);
    if (!result.Ok()) {
        StoreFailed(request, response, result);
        return;
    }
    // The callback runs only after Enqueue succeeded, on this worker thread, before the 202 is
    // sent.
    if (m_messagesQueued) m_messagesQueued();
    ReplyJson(response, 202, AcceptedJson(messages, ids));
}

void CHttpApi::GetMessage(const httplib::Request& request, httplib::Response& response,
                          int64_t id) {
    MessageRecord message;
    const StoreResult result = m_store.GetMessage(id, message);
    if (!StoreFound(request, response, result, "no such message")) return;
    ReplyJson(response, 200, MessageJson(message));
}

// A query error answers 400 before the store is asked; an empty result is a 200 with an empty
// "messages" array.
void CHttpApi::ListMessages(const httplib::Request& request, httplib::Response& response) {
    MessageFilter filter;
    std::string error;
    if (!ParseListQuery(request.params, filter, error)) {
        Refuse(request, response, 400, error);
        return;
    }
    std::vector<MessageRecord> messages;
    const StoreResult result = m_store.ListMessages(filter, messages);
    if (!result.Ok()) {
        StoreFailed(request, response, result);
        return;
    }
    Json::Value list(Json::arrayValue);
    for (const MessageRecord& message : messages) list.append(MessageJson(message));
    Json::Value body(Json::objectValue);
    body["messages"] = list;
    ReplyJson(response, 200, body);
}

void CHttpApi::ListInbox(const httplib::Request& request, httplib::Response& response) {
    InboxFilter filter;
    int32_t waitSeconds = 0;
    std::string error;
    if (!ParseInboxQuery(request.params, filter, waitSeconds, error)) {
        Refuse(request, response, 400, error);
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(waitSeconds);
    // The newest commit seen is read before each look at the store: a commit after the look
    // then ends the wait at once.
    int64_t seen = m_inboxWait.Newest();
    std::vector<InboxRecord> rows;
    StoreResult result = m_store.ListInbox(filter, rows);
    // Waiting is tried only when the first look succeeded, found nothing and the request asked to
    // wait; rows or a failure on the first look are answered at once.
    if (result.Ok() && rows.empty() && waitSeconds > 0) {
        // The place is held for the loop only and given back when the block ends, before the
        // answer is built. When every place is taken, Held is false, the loop never runs and the
        // empty list is answered.
        const CInboxWait::CPlace place(m_inboxWait);
        while (place.Held() && result.Ok() && rows.empty() && !m_inboxWait.Stopped()) {
            // Each round waits for the shorter of the time left and INBOX_POLL_MS. Example: wait=2
            // gives rounds of 250 ms, a round with 120 ms left waits 120 ms, and once nothing is
            // left the loop ends with the last look's rows.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) break;
            m_inboxWait.WaitPast(
                seen, static_cast<uint32_t>(std::min<int64_t>(left.count(), INBOX_POLL_MS)));
            seen = m_inboxWait.Newest();
            result = m_store.ListInbox(filter, rows);
        }
    }
    // A store failure during the wait is answered as 503 or 500, not as an empty list.
    if (!result.Ok()) {
        StoreFailed(request, response, result);
        return;
    }
    Json::Value list(Json::arrayValue);
    for (const InboxRecord& row : rows) list.append(InboxJson(row));
    Json::Value body(Json::objectValue);
    body["messages"] = list;
    ReplyJson(response, 200, body);
}

void CHttpApi::GetInbox(const httplib::Request& request, httplib::Response& response, int64_t id) {
    InboxRecord row;
    const StoreResult result = m_store.GetInbox(id, row);
    if (!StoreFound(request, response, result, "no such inbox message")) return;
    ReplyJson(response, 200, InboxJson(row));
}

void CHttpApi::DeleteInbox(const httplib::Request& request, httplib::Response& response,
                           int64_t id) {
    // A missing row gives 404; a deleted one is answered with its id and "deleted": true.
    const StoreResult result = m_store.DeleteInbox(id);
    if (!StoreFound(request, response, result, "no such inbox message")) return;
    Json::Value body(Json::objectValue);
    body["id"] = Json::Int64(id);
    body["deleted"] = true;
    ReplyJson(response, 200, body);
}

void CHttpApi::ListModems(const httplib::Request& request, httplib::Response& response) {
    std::vector<ModemRecord> modems;
    const StoreResult result = m_store.ListModems(modems);
    if (!result.Ok()) {
        StoreFailed(request, response, result);
        return;
    }
    SortModemsByPort(modems);
    Json::Value list(Json::arrayValue);
    for (const ModemRecord& modem : modems) list.append(ModemJson(modem));
    Json::Value body(Json::objectValue);
    body["modems"] = list;
    ReplyJson(response, 200, body);
}

bool CHttpApi::ReadStatus(const httplib::Request& request, httplib::Response& response,
                          MessageCounts& counts, std::vector<ModemRecord>& modems) {
    // Counting comes first; when it fails the modems are not read, and that first failure is the
    // one answered.
    StoreResult result = m_store.CountMessages(counts);
    if (result.Ok()) result = m_store.ListModems(modems);
    if (!result.Ok()) {
        StoreFailed(request, response, result);
        return false;
    }
    SortModemsByPort(modems);
    return true;
}

void CHttpApi::Health(const httplib::Request& request, httplib::Response& response) {
    MessageCounts counts;
    std::vector<ModemRecord> modems;
    // ReadStatus has already answered through StoreFailed; its 503 or 500 is kept and the body is
    // rebuilt with a "status" field. Example: with the database away the answer is 503 with "the
    // database is out of reach" and "database unavailable".
    if (!ReadStatus(request, response, counts, modems)) {
        // A monitor reads the status: this gateway takes no requests while it is away.
        Json::Value body = ErrorJson(response.status == 503 ? "the database is out of reach"
                                                            : "the message store failed");
        body["status"] = response.status == 503 ? "database unavailable" : "store failed";
        ReplyJson(response, response.status, body);
        return;
    }
    int64_t ready = 0;
    // Only modems in MODEM_READY count, across every host the store returned.
    for (const ModemRecord& modem : modems) ready += modem.state == MODEM_READY ? 1 : 0;
    Json::Value body(Json::objectValue);
    body["status"] = "ok";
    body["modems_ready"] = Json::Int64(ready);
    body["queued"] = Json::Int64(counts.byState[MESSAGE_QUEUED]);
    ReplyJson(response, 200, body);
}

void CHttpApi::Metrics(const httplib::Request& request, httplib::Response& response) {
    MessageCounts counts;
    std::vector<ModemRecord> modems;
    // On a store failure the answer stays StoreFailed's JSON, not Prometheus text.
    if (!ReadStatus(request, response, counts, modems)) return;
    response.status = 200;
    // The metrics also carry how many long polls hold a place now.
    response.set_content(MetricsText(counts, modems, m_inboxWait.Waiting()), METRICS_TYPE);
}

// The body holds the reason as given; the info log line gets the method, the path and the reason
// through Printable.
void CHttpApi::Refuse(const httplib::Request& request, httplib::Response& response, int status,
                      const std::string& reason) {
    ReplyJson(response, status, ErrorJson(reason));
    m_log.Info("request refused: " + CGatewayLog::Printable(request.method, 16) + " " +
               CGatewayLog::Printable(request.path) + " " + std::to_string(status) + " " +
               CGatewayLog::Printable(reason));
}

// STORE_NOT_FOUND is tested before Ok, so a missing row is 404 while every other failure goes to
// StoreFailed.
bool CHttpApi::StoreFound(const httplib::Request& request, httplib::Response& response,
                          const StoreResult& result, const char* notFound) {
    if (result.status == STORE_NOT_FOUND) {
        Refuse(request, response, 404, notFound);
        return false;
    }
    if (!result.Ok()) {
        StoreFailed(request, response, result);
        return false;
    }
    return true;
}

void CHttpApi::StoreFailed(const httplib::Request& request, httplib::Response& response,
                           const StoreResult& result) {
    // Only STORE_UNAVAILABLE maps to 503, every other failure to 500; the store's message goes
    // into both the log line and the answer's error text.
    const int status = result.status == STORE_UNAVAILABLE ? 503 : 500;
    m_log.Error("the store failed for " + CGatewayLog::Printable(request.method, 16) + " " +
                CGatewayLog::Printable(request.path) + ": " + result.message);
    ReplyJson(response, status, ErrorJson("the message store failed: " + result.message));
}
