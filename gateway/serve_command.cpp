// The serve command: options, token, name, database, lease, modem side and HTTP API, started
// in that order and stopped in the reverse one.
#include "gateway/serve_command.h"

#include <atomic>
#include <iostream>
#include <memory>
#include <thread>

#include "gateway/bearer_token.h"
#include "gateway/gateway_log.h"
#include "gateway/http_api.h"
#include "gateway/lease_keeper.h"
#include "gateway/message_request.h"
#include "gateway/modem_side.h"
#include "gateway/on_receive_runner.h"
#include "gateway/part_wait.h"
#include "gateway/serve_options.h"
#include "platform/host_name.h"
#include "platform/stop_signal.h"
#include "platform/user_files.h"
#include "store/open_store.h"
#include "store/postgres_connection.h"

namespace {

constexpr int EXIT_STOPPED = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_BAD_OPTIONS = 2;
constexpr uint32_t STOP_POLL_MS = 1000;

std::string UrlHost(const std::string& host) {
    return host.find(':') != std::string::npos ? "[" + host + "]" : host;
}

// The gateway's name: the option's, else the machine's host name in lower case.
bool GatewayName(const ServeOptions& options, std::string& name, std::string& error) {
    if (!options.name.empty()) {
        name = options.name;
        return true;
    }
    const std::string machine = platform::HostName();
    if (ParseHostName(machine, name)) return true;
    error = "the machine's host name \"" + CGatewayLog::Printable(machine, 80) +
            "\" cannot name this gateway (letters, digits, - and _, in labels joined by dots); "
            "give one with --name NAME";
    return false;
}

// The database as log lines show it: a connection URI without a password.
std::string Shown(const std::string& location) {
    return IsPostgresLocation(location) ? UriWithoutPassword(location) : location;
}

// The database path: the option's, else the default file in the user's state directory,
// which is made (for the user only) when it does not exist.
bool DatabasePath(const ServeOptions& options, std::string& path, std::string& error) {
    if (!options.databasePath.empty()) {
        path = options.databasePath;
        return true;
    }
    const std::string directory = platform::UserStateDirectory();
    if (directory.empty()) {
        error =
            "no state directory to keep the database in (no home directory is set); "
            "name the database with --db PATH";
        return false;
    }
    if (!platform::CreatePrivateDirectories(directory, error)) {
        error = "cannot make the state directory: " + error;
        return false;
    }
    path = platform::JoinPath(directory, DEFAULT_DATABASE_NAME);
    return true;
}

}  // namespace

int RunServe(const std::vector<std::string>& arguments) {
    ServeOptions options;
    std::string error;
    switch (ParseServeOptions(arguments, options, error)) {
        case SERVE_OPTIONS_HELP:
            std::cout << ServeUsageText();
            std::cout.flush();
            return EXIT_STOPPED;
        case SERVE_OPTIONS_BAD:
            std::cerr << "vlcheck serve: " << error << " (vlcheck serve --help lists the options)"
                      << std::endl;
            return EXIT_BAD_OPTIONS;
        case SERVE_OPTIONS_RUN:
            break;
    }
    CGatewayLog log(std::cerr, options.logLevel);

    // Anyone who can reach a non-loopback address could queue messages at the owner's cost.
    if (options.tokenFile.empty() && !IsLoopbackHost(options.listenHost)) {
        log.Error("listening on " + options.listenHost +
                  " needs --token-file FILE: only loopback addresses may go without a token");
        return EXIT_BAD_OPTIONS;
    }
    std::string token;
    if (!options.tokenFile.empty()) {
        if (!ReadTokenFile(options.tokenFile, token, error)) {
            log.Error(error);
            return EXIT_FAILED;
        }
        if (platform::FileReadableByOthers(options.tokenFile)) {
            log.Warning("the token file " + options.tokenFile +
                        " may be read by other users (chmod 600 it)");
        }
    }
    std::string name;
    if (!GatewayName(options, name, error)) {
        log.Error(error);
        return EXIT_FAILED;
    }
    std::string databasePath;
    if (!DatabasePath(options, databasePath, error)) {
        log.Error(error);
        return EXIT_FAILED;
    }
    const std::string shownDatabase = Shown(databasePath);

    platform::InstallStopHandlers();
    StoreResult opened;
    std::unique_ptr<CMessageStore> store = OpenMessageStore(databasePath, name, opened);
    if (store == nullptr) {
        log.Error("cannot open the database " + shownDatabase + ": " + opened.message);
        return EXIT_FAILED;
    }
    int64_t recovered = 0;
    const StoreResult recovery = store->RecoverInterrupted(recovered);
    if (!recovery.Ok()) {
        log.Error("cannot mark the interrupted messages in " + shownDatabase + ": " +
                  recovery.message);
        return EXIT_FAILED;
    }
    if (recovered > 0) {
        log.Warning(std::to_string(recovered) +
                    " message(s) were being sent when the gateway last stopped; they are "
                    "unknown now and will not be sent again");
    }

    // What is received: long polls and the on-receive command hear of every new inbox row.
    std::unique_ptr<CModemSide> modems;
    CHttpApi api(*store, log, token, [&modems] {
        if (modems) modems->MessagesQueued();
    });
    std::unique_ptr<COnReceiveRunner> onReceive;
    if (!options.onReceive.empty()) {
        onReceive.reset(new COnReceiveRunner(*store, options.onReceive, log));
        if (!onReceive->Start(error)) {
            log.Error(error);
            return EXIT_FAILED;
        }
        log.Info("running " + options.onReceive.front() + " for every received message");
    }
    store->SetInboxObserver([&api, &onReceive](int64_t newestId) {
        api.InboxCommitted(newestId);
        if (onReceive) onReceive->Wake();
    });
    CPartWait partWait(*store, ReceiveSettingsOf(options), log);
    partWait.Start();

    // The modem side is made before the lease, which calls it when the lease had lapsed, and
    // started after: claims are made under a held lease.
    modems = MakeModemSide(*store, options, log);
    CLeaseKeeper lease(*store, log, [&modems] { modems->RecordModemsAgain(); });
    if (!lease.Start(error)) {
        log.Error(error);
        return EXIT_FAILED;
    }

    if (!modems->Start(error)) {
        log.Error("cannot start the modems: " + error);
        return EXIT_FAILED;
    }
    int32_t port = 0;
    if (!api.Bind(options.listenHost, options.listenPort, port, error)) {
        log.Error(error);
        modems->Stop();
        return EXIT_FAILED;
    }
    log.Info("listening on http://" + UrlHost(options.listenHost) + ":" + std::to_string(port) +
             ", database " + shownDatabase + ", gateway " + name);

    std::atomic<bool> listenerEnded{false};
    std::thread listener([&api, &listenerEnded] {
        api.Run();
        listenerEnded = true;
        platform::RequestStop();  // wakes the wait below when the listener ends on its own
    });
    while (!platform::WaitForStop(STOP_POLL_MS)) {
    }
    const bool asked = !listenerEnded.load();
    log.Info(asked ? "stopping: finishing the requests in progress" : "the listener ended");
    api.Stop();
    listener.join();
    modems->Stop();
    partWait.Stop();
    if (onReceive) onReceive->Stop();
    store->SetInboxObserver(nullptr);
    lease.Stop();
    store.reset();
    log.Info("stopped");
    return asked ? EXIT_STOPPED : EXIT_FAILED;
}
