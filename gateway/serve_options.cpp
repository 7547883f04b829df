// The serve command's options, read from a table of names, fields and bounds.
#include "gateway/serve_options.h"

#include <cctype>
#include <cstddef>

#include "codec/text_convert.h"
#include "gateway/command_words.h"
#include "gateway/message_request.h"

namespace {

// The field is a pointer to an int32_t member of ServeOptions, written through after the value
// passes the inclusive bounds min..max.
struct NumberOption {
    const char* name;
    int32_t ServeOptions::*field;
    int32_t min;
    int32_t max;
};

// --daily-limit is the only option here that accepts 0. Each other option needs at least 1.
const NumberOption NUMBER_OPTIONS[] = {
    {"--rescan", &ServeOptions::rescanSeconds, 1, 86400},
    {"--block-after", &ServeOptions::blockAfter, 1, 1000},
    {"--block-for", &ServeOptions::blockForSeconds, 1, 7 * 86400},
    {"--attempts", &ServeOptions::attempts, 1, 100},
    {"--daily-limit", &ServeOptions::dailyLimit, 0, 1000000},
    {"--part-wait", &ServeOptions::partWaitSeconds, 1, 7 * 86400},
};

struct TextOption {
    const char* name;
    std::string ServeOptions::*field;
};

// --name is found through this table but is checked by ParseHostName rather than copied as it
// stands.
const TextOption TEXT_OPTIONS[] = {
    {"--db", &ServeOptions::databasePath},
    {"--token-file", &ServeOptions::tokenFile},
    {"--name", &ServeOptions::name},
};

constexpr std::size_t MAX_HOST_LENGTH = 253;
// The largest bound is 7 * 86400 = 604800. Nine digits stay below 999999999, which is under
// INT32_MAX, so the cast after the bound check cannot overflow.
constexpr std::size_t MAX_NUMBER_DIGITS = 9;  // every bound fits, and so does the value

// Inside brackets only hex digits, ':' and '.' are allowed. Outside them letters, digits, '.' and
// '-' are allowed, so an unbracketed host with ':' or '_' is refused.
bool IsHostCharacter(char c, bool bracketed) {
    if (bracketed) return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
    return std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-';
}

// "HOST:PORT" or "[IPv6]:PORT".
bool ParseListen(const std::string& text, std::string& host, int32_t& port) {
    std::string portText;
    const bool bracketed = !text.empty() && text[0] == '[';
    // With "[::1]:8686", close is 4 and text[5] is ':', so host is "::1" and portText is "8686".
    // "[::1]" with nothing after the bracket fails the close + 1 check.
    if (bracketed) {
        const std::size_t close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':') {
            return false;
        }
        host = text.substr(1, close - 1);
        portText = text.substr(close + 2);
    } else {
        // The last colon splits host and port. "::1:8686" gives the host "::1", which then fails
        // because ':' is not allowed without brackets.
        const std::size_t colon = text.rfind(':');
        if (colon == std::string::npos) return false;
        host = text.substr(0, colon);
        portText = text.substr(colon + 1);
    }
    if (host.empty() || host.size() > MAX_HOST_LENGTH) return false;
    for (char c : host) {
        if (!IsHostCharacter(c, bracketed)) return false;
    }
    int64_t number = 0;
    // Up to five digits and at most 65535. Port 0 passes, which the usage text describes as
    // picking a free port.
    if (!ParseDecimal(portText, 5, number) || number > 65535) return false;
    port = static_cast<int32_t>(number);
    return true;
}

bool IsIpv4Loopback(const std::string& host) {
    int parts = 0;
    std::size_t start = 0;
    int64_t first = -1;
    for (;;) {
        const std::size_t dot = host.find('.', start);
        int64_t value = 0;
        // On the last part, dot is npos, and npos - start is still huge, so substr takes the rest
        // of the string.
        if (!ParseDecimal(host.substr(start, dot - start), 3, value) || value > 255) return false;
        if (parts == 0) first = value;
        ++parts;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return parts == 4 && first == 127;
}

}  // namespace

// Seconds become milliseconds in int64_t: 600 gives 600000. runCommand is true only when an
// on-receive command was given.
ReceiveSettings ReceiveSettingsOf(const ServeOptions& options) {
    ReceiveSettings settings;
    settings.partWaitMs = static_cast<int64_t>(options.partWaitSeconds) * 1000;
    settings.runCommand = !options.onReceive.empty();
    return settings;
}

// The host is lowered first, so "LocalHost" matches. Only the forms "::1" and "0:0:0:0:0:0:0:1"
// count for IPv6, while any four-part 127.x.x.x address counts for IPv4.
bool IsLoopbackHost(const std::string& host) {
    std::string lower = host;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower == "localhost" || lower == "::1" || lower == "0:0:0:0:0:0:0:1" ||
           IsIpv4Loopback(lower);
}

// Arguments are read in one pass, and the first bad one returns at once, so "--help" after a bad
// argument is never reached. The three flags go to locals and are applied after the loop, so the
// --quiet/--verbose clash is seen whatever their order.
SERVE_OPTIONS_t ParseServeOptions(const std::vector<std::string>& arguments, ServeOptions& options,
                                  std::string& error) {
    bool quiet = false;
    bool verbose = false;
    bool keepOnModem = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--help" || argument == "-h") return SERVE_OPTIONS_HELP;
        // "--db=x" gives the name "--db" and the inline value "x". Without '=', substr(0, npos)
        // leaves the whole argument as the name.
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        const bool inlineValue = equals != std::string::npos;
        // Needs "--" and at least one more character, so "--" alone and "-q" are refused.
        if (name.size() < 3 || name.compare(0, 2, "--") != 0) {
            error = "unexpected argument (options start with --)";
            return SERVE_OPTIONS_BAD;
        }
        if (name == "--quiet" || name == "--verbose" || name == "--keep-on-modem") {
            if (inlineValue) {
                error = name + " takes no value";
                return SERVE_OPTIONS_BAD;
            }
            (name == "--quiet" ? quiet : name == "--verbose" ? verbose : keepOnModem) = true;
            continue;
        }

        const NumberOption* number = nullptr;
        for (const NumberOption& option : NUMBER_OPTIONS) {
            if (name == option.name) number = &option;
        }
        const TextOption* text = nullptr;
        for (const TextOption& option : TEXT_OPTIONS) {
            if (name == option.name) text = &option;
        }
        // Only these two options have no table entry. Any name that is in neither table nor one of
        // them is unknown.
        if (number == nullptr && text == nullptr && name != "--listen" && name != "--on-receive") {
            error = "unknown option " + CGatewayLog::Printable(name, 40);
            return SERVE_OPTIONS_BAD;
        }
        // Without '=' the next argument is consumed whatever it holds, so "--db --quiet" sets the
        // database path to "--quiet". "--db=" or an option at the end leaves the value empty and
        // is refused.
        std::string value;
        if (inlineValue) {
            value = argument.substr(equals + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        }
        if (value.empty()) {
            error = name + " needs a value";
            return SERVE_OPTIONS_BAD;
        }

        if (number != nullptr) {
            int64_t parsed = 0;
            if (!ParseDecimal(value, MAX_NUMBER_DIGITS, parsed) || parsed < number->min ||
                parsed > number->max) {
                error = name + " takes a whole number from " + std::to_string(number->min) +
                        " to " + std::to_string(number->max);
                return SERVE_OPTIONS_BAD;
            }
            options.*(number->field) = static_cast<int32_t>(parsed);
        } else if (text != nullptr && text->field == &ServeOptions::name) {
            if (!ParseHostName(value, options.name)) {
                error =
                    "--name takes a host name (letters, digits, - and _, in labels joined by "
                    "dots)";
                return SERVE_OPTIONS_BAD;
            }
        } else if (text != nullptr) {
            options.*(text->field) = value;
        } else if (name == "--on-receive") {
            // The command's words come from SplitCommandWords. Its error is prefixed with the
            // option's name.
            if (!SplitCommandWords(value, options.onReceive, error)) {
                error = "--on-receive: " + error;
                return SERVE_OPTIONS_BAD;
            }
        } else if (!ParseListen(value, options.listenHost, options.listenPort)) {
            // By elimination this branch is --listen. The host and port are written only through
            // ParseListen.
            error =
                "--listen takes HOST:PORT (127.0.0.1:8686, [::1]:8686; port 0 picks a free one)";
            return SERVE_OPTIONS_BAD;
        }
    }
    if (quiet && verbose) {
        error = "--quiet and --verbose exclude each other";
        return SERVE_OPTIONS_BAD;
    }
    // keepOnModem is always written, false when the flag is absent. logLevel keeps its default
    // unless --quiet or --verbose was given.
    options.keepOnModem = keepOnModem;
    if (quiet) options.logLevel = LOG_ERROR;
    if (verbose) options.logLevel = LOG_DEBUG;
    return SERVE_OPTIONS_RUN;
}

std::string ServeUsageText() {
    return "Usage: vlcheck serve [options]\n"
           "Runs the SMS gateway until SIGINT or SIGTERM: an HTTP API that queues messages in a\n"
           "database, and the modems that send them.\n"
           "\n"
           "  --db PATH            the database (default: vlcheck-gateway.db in "
           "$XDG_STATE_HOME/vlcheck\n"
           "                       or ~/.local/state/vlcheck; %LOCALAPPDATA%\\VLCheck on Windows)\n"
           "  --db postgresql://USER@HOST:PORT/DBNAME\n"
           "                       a PostgreSQL database that gateways on several hosts share;\n"
           "                       the password comes from ~/.pgpass or PGPASSWORD, never the URI\n"
           "  --name NAME          this gateway's host name (default: the machine's host name)\n"
           "  --listen HOST:PORT   where the API listens (default 127.0.0.1:8686; port 0 picks a\n"
           "                       free port, which the start line names)\n"
           "  --token-file FILE    every request must send \"Authorization: Bearer TOKEN\" with "
           "the\n"
           "                       file's token; needed to listen on anything but loopback\n"
           "  --quiet              log errors only\n"
           "  --verbose            log every request too\n"
           "  --rescan SECONDS     check ports without a modem again this often (default 30)\n"
           "  --block-after N      a modem that refuses N messages in a row is blocked (default "
           "3)\n"
           "  --block-for SECONDS  for this long (default 600)\n"
           "  --attempts N         try a message on at most N modems (default 3)\n"
           "  --daily-limit N      messages per SIM card per UTC+8 day (default 0: no limit)\n"
           "  --on-receive COMMAND run COMMAND for every received message, its JSON on standard\n"
           "                       input; no shell: words split at blanks, quotes group them\n"
           "  --part-wait SECONDS  how long the parts of a long message wait for the rest before\n"
           "                       it is stored without them (default 600)\n"
           "  --keep-on-modem      leave received messages on the modem (each is stored once)\n";
}
