// The options of `vlcheck serve`: where the database is, where the API listens and with which
// token, how much it logs, and the modem workers' settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gateway/gateway_log.h"
#include "store/inbox_types.h"

constexpr char DEFAULT_LISTEN_HOST[] = "127.0.0.1";
constexpr int32_t DEFAULT_LISTEN_PORT = 8686;
constexpr char DEFAULT_DATABASE_NAME[] = "vlcheck-gateway.db";

struct ServeOptions {
    // The database: a SQLite file's path, or a PostgreSQL connection URI (postgresql://...)
    // that gateways on several hosts share. Empty: DEFAULT_DATABASE_NAME in the user's state
    // directory.
    std::string databasePath;
    std::string name;  // the gateway's host name, in lower case; empty: the machine's
    std::string listenHost = DEFAULT_LISTEN_HOST;  // without the brackets of an IPv6 address
    int32_t listenPort = DEFAULT_LISTEN_PORT;      // 0: any free port
    std::string tokenFile;                         // empty: no token
    LOG_LEVEL_t logLevel = LOG_INFO;
    // For the modem workers.
    int32_t rescanSeconds = 30;
    int32_t blockAfter = 3;
    int32_t blockForSeconds = 600;
    int32_t attempts = 3;
    int32_t dailyLimit = 0;  // 0: no limit
    // Receiving.
    int32_t partWaitSeconds = 600;  // how long the parts of a long message wait for the rest
    bool keepOnModem = false;       // leave received messages on the modem
    // The command run for every received message (SplitCommandWords); empty: none.
    std::vector<std::string> onReceive;
};

enum SERVE_OPTIONS_t : int32_t {
    SERVE_OPTIONS_RUN = 0,   // the options are good
    SERVE_OPTIONS_HELP = 1,  // --help was asked for
    SERVE_OPTIONS_BAD = 2,   // `error` says what is wrong
};

// Reads the arguments after "serve". Each option is "--name VALUE" or "--name=VALUE"; a later
// one wins over an earlier one of the same name. An error names the option but never repeats
// its value (a value may be a secret given in the wrong place).
SERVE_OPTIONS_t ParseServeOptions(const std::vector<std::string>& arguments, ServeOptions& options,
                                  std::string& error);

// How the modems' messages are stored: the part wait, and whether the on-receive command runs.
ReceiveSettings ReceiveSettingsOf(const ServeOptions& options);

// True for a host that only this machine can reach: "localhost", 127.0.0.0/8, ::1.
bool IsLoopbackHost(const std::string& host);

// The lines --help prints.
std::string ServeUsageText();
