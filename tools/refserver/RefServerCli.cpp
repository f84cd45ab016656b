/*
 * Implements the two refserver commands: "serve" turns command-line options into a
 * RefServerOptions, starts a RefServer and blocks until it ends, while "add-account" stores one
 * user's password digest directly in an account database. Both commands share ParseOptions, which
 * turns the arguments into a name-to-value map, and the dispatcher removes the command word before
 * handing the rest over. Exit status 2 means a usage error, 1 means a runtime failure and 0 means
 * success.
 */
#include "refserver/RefServerCli.h"

#include <charconv>
#include <iostream>
#include <map>

#include "platform/FileSystem.h"
#include "platform/TextCodec.h"
#include "refserver/AccountStore.h"
#include "refserver/RefServer.h"
#include "support/Md5.h"

namespace kaldra::refserver {
namespace {

// Printed after every usage error and for help, so each option accepted below should also appear
// here.
constexpr const char* kUsage =
    "usage: refserver serve --root DIR [--bind ADDR] [--port N] [--port-file FILE]\n"
    "                       [--db FILE] [--backup-limit BYTES] [--max-checks N] [--log]\n"
    "                       [--max-connections N] [--read-timeout-ms MS]\n"
    "                       [--header-timeout-ms MS]\n"
    "                       [--free-failures N] [--backoff-ms MS] [--max-account-backoff-ms MS]\n"
    "                       [--max-address-backoff-ms MS] [--registrations N]\n"
    "                       [--registration-window-ms MS]\n"
    "       refserver add-account --db FILE --user NAME (--password TEXT | --password-stdin)\n"
    "  --bind defaults to 127.0.0.1; --port 0 (the default) takes a free port and\n"
    "  writes it to --port-file; user names are UTF-8 here and GBK on the wire.\n";

// --name value pairs and bare --flags.
struct Options {
    // Keyed by the full option text including "--". A repeated option keeps its last value.
    std::map<std::string, std::string> values;
    // Cleared on the first argument that is not an option or on a value-taking option left last.
    // The problem text then names the cause.
    bool ok = true;
    std::string problem;
};

// Names listed in flags take no value and are stored as "1". Any other "--name" consumes the next
// argument as its value even when that argument itself begins with "--", so "--port --log" sets
// port to "--log".
Options ParseOptions(const std::vector<std::string>& args, const std::vector<std::string>& flags) {
    Options options;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a.rfind("--", 0) != 0) {
            options.ok = false;
            options.problem = "unexpected argument: ";
            options.problem += a;
            return options;
        }
        bool isFlag = false;
        for (const auto& f : flags) {
            isFlag = isFlag || f == a;
        }
        if (isFlag) {
            options.values[a] = std::string("1");
        } else if (i + 1 < args.size()) {
            options.values[a] = args[++i];
        } else {
            options.ok = false;
            options.problem = a;
            options.problem += " needs a value";
            return options;
        }
    }
    return options;
}

// An absent option leaves value at its default and counts as success. A present one must be
// entirely a number of T's type: "12x", "", "-1" for an unsigned field, or a value beyond T's
// range all fail with a message on err.
template <typename T>
bool ReadNumber(const Options& options, const std::string& name, T& value, std::ostream& err) {
    const auto it = options.values.find(name);
    if (it == options.values.end()) {
        return true;
    }
    const std::string& text = it->second;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size()) {
        err << "refserver: " << name << " needs a number, not '" << text << "'\n";
        return false;
    }
    return true;
}

// The order matters: Start binds first, so Port() already holds the real port when --port 0 lets
// the system choose one, and only then can the port file and banner report it.
int Serve(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    const Options options = ParseOptions(args, {"--log"});
    if (!options.ok) {
        err << "refserver: " << options.problem << "\n" << kUsage;
        return 2;
    }
    RefServerOptions server;
    const auto get = [&](const std::string& name) {
        const auto it = options.values.find(name);
        return it == options.values.end() ? std::string() : it->second;
    };
    server.root = get("--root");
    if (server.root.empty()) {
        err << "refserver: serve needs --root DIR\n" << kUsage;
        return 2;
    }
    if (!get("--bind").empty()) {
        server.bindAddress = get("--bind");
    }
    if (!get("--db").empty()) {
        server.database = get("--db");
    }
    // "--log" is a flag, so its stored "1" makes this true.
    server.accessLog = !get("--log").empty();
    // Stops at the first bad number. Options that are not given keep the defaults from
    // RefServerOptions and ThrottleLimits.
    if (!ReadNumber(options, "--port", server.port, err) ||
        !ReadNumber(options, "--backup-limit", server.backupLimit, err) ||
        !ReadNumber(options, "--max-checks", server.maxConcurrentChecks, err) ||
        !ReadNumber(options, "--max-connections", server.maxConnections, err) ||
        !ReadNumber(options, "--read-timeout-ms", server.readTimeoutMs, err) ||
        !ReadNumber(options, "--header-timeout-ms", server.headerTimeoutMs, err) ||
        !ReadNumber(options, "--free-failures", server.limits.freeFailures, err) ||
        !ReadNumber(options, "--backoff-ms", server.limits.baseDelayMs, err) ||
        !ReadNumber(options, "--max-account-backoff-ms", server.limits.maxAccountDelayMs, err) ||
        !ReadNumber(options, "--max-address-backoff-ms", server.limits.maxAddressDelayMs, err) ||
        !ReadNumber(options, "--registrations", server.limits.registrationsPerWindow, err) ||
        !ReadNumber(options, "--registration-window-ms", server.limits.registrationWindowMs, err)) {
        return 2;
    }
    RefServer refServer(server);
    std::string error;
    if (!refServer.Start(&error)) {
        err << "refserver: " << error << "\n";
        return 1;
    }
    const std::string portFile = get("--port-file");
    // An atomic write means a reader polling the file never sees a partial port number. If the
    // write fails, the already running server is stopped before returning.
    if (!portFile.empty() &&
        !platform::WriteFileAtomically(portFile, std::to_string(refServer.Port()) + "\n")) {
        err << "refserver: cannot write the port file " << portFile << "\n";
        refServer.Stop();
        return 1;
    }
    // std::endl flushes, so a process watching stdout sees the line as soon as the server is
    // reachable.
    out << "refserver: serving " << server.root << " on http://" << server.bindAddress << ":"
        << refServer.Port() << "/" << std::endl;
    // Returns 0 once the server stops or its listener ends.
    refServer.Wait();
    return 0;
}

// Stores an account without a running server. The name is converted to GBK to match what clients
// send, and the password is kept only as its MD5 hex digest.
int AddAccount(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               std::istream& in) {
    const Options options = ParseOptions(args, {"--password-stdin"});
    if (!options.ok) {
        err << "refserver: " << options.problem << "\n" << kUsage;
        return 2;
    }
    const auto get = [&](const std::string& name) {
        const auto it = options.values.find(name);
        return it == options.values.end() ? std::string() : it->second;
    };
    const std::string db = get("--db");
    const std::string user = get("--user");
    std::string password = get("--password");
    // When --password-stdin is given, the first input line replaces any --password. A trailing CR
    // is dropped so that CRLF input gives the same password.
    if (!get("--password-stdin").empty()) {
        std::getline(in, password);
        if (!password.empty() && password.back() == '\r') {
            password.pop_back();
        }
    }
    // An empty password, including an empty stdin line, is refused like a missing one.
    if (db.empty() || user.empty() || password.empty()) {
        err << "refserver: add-account needs --db, --user and a password\n" << kUsage;
        return 2;
    }
    const auto gbkUser = platform::TryUtf8ToGbk(user);
    if (!gbkUser) {
        err << "refserver: the user name cannot be written in GBK\n";
        return 2;
    }
    std::string error;
    auto store = AccountStore::Open(db, &error);
    if (!store) {
        err << "refserver: " << error << "\n";
        return 1;
    }
    // Added and Exists return here. Failed, or any other result, falls through to the generic
    // message.
    switch (store->AddAccount(*gbkUser, Md5Hex(password))) {
        case AccountStore::AddResult::Added:
            out << "refserver: account '" << user << "' added\n";
            return 0;
        case AccountStore::AddResult::Exists:
            err << "refserver: account '" << user << "' exists already\n";
            return 1;
        case AccountStore::AddResult::Failed:
            break;
    }
    err << "refserver: cannot add account '" << user << "'\n";
    return 1;
}

}  // namespace

// With no arguments, usage goes to err with status 2. An explicit "help" or "--help" sends it to
// out with status 0.
int RunRefServerCli(std::vector<std::string> args, std::ostream& out, std::ostream& err,
                    std::istream& in) {
    if (args.empty() || args.front() == "--help" || args.front() == "help") {
        (args.empty() ? err : out) << kUsage;
        return args.empty() ? 2 : 0;
    }
    const std::string command = args.front();
    args.erase(args.begin());
    if (command == "serve") {
        return Serve(args, out, err);
    }
    if (command == "add-account") {
        return AddAccount(args, out, err, in);
    }
    err << "refserver: unknown command '" << command << "'\n" << kUsage;
    return 2;
}

}  // namespace kaldra::refserver
