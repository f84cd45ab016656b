/*
 * Turns the publish command's arguments into PublishOptions, runs Publish and prints its report.
 * Each option takes the following argument as its value, and a repeated option keeps its last
 * value. The result is 0 after help or a successful run. It is 2 for a usage mistake: an unknown
 * option, a missing value, a missing required option or a bad --expires. It is 1 when Publish
 * itself fails, with the reason written to err.
 */
#include "publish/PublishCli.h"

#include <iostream>

#include "publish/Publisher.h"
#include "publish/SignedManifestOut.h"

namespace kaldra::publish {
namespace {

constexpr const char* kUsage =
    "usage: publish --manifest FILE --out DIR --key FILE [--source DIR]\n"
    "               [--base-url URL] [--mirror-url URL] [--install-set FILE]\n"
    "               [--manifest-key FILE [--expires TIME]]\n"
    "  Writes the server tree for the plugins in --source (default: plugins/ beside\n"
    "  the manifest) into --out. --key is the Ed25519 signing key, created with\n"
    "  KEY.pub when missing; keep it out of the served tree. --install-set writes the\n"
    "  client's installation settings for this deployment.\n"
    "  --manifest-key signs manifest.dat (every served file's size and SHA-256) with\n"
    "  its own Ed25519 key, created with KEY.pub when missing; the client then checks\n"
    "  every file against it. --expires: how long the manifest holds, as 7d, 36h or\n"
    "  90m (default 7d); publish again before then.\n";

}  // namespace

int RunPublishCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    PublishOptions options;
    std::string expires;
    // Maps each option name to the field its value lands in. --expires goes to a local string
    // because it is checked and converted only after all arguments are read.
    const std::pair<const char*, std::string*> known[] = {
        {"--manifest", &options.manifestPath},
        {"--out", &options.outFolder},
        {"--key", &options.keyFile},
        {"--source", &options.sourceFolder},
        {"--base-url", &options.baseUrl},
        {"--mirror-url", &options.mirrorBaseUrl},
        {"--install-set", &options.installSetPath},
        {"--manifest-key", &options.manifestKeyFile},
        {"--expires", &expires},
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        // Help is answered as soon as it is met, even after other options and before the required
        // ones are checked.
        if (args[i] == "--help" || args[i] == "-h") {
            out << kUsage;
            return 0;
        }
        std::string* target = nullptr;
        for (const auto& [name, value] : known) {
            if (args[i] == name) {
                target = value;
            }
        }
        // An argument not in the table, or a known option standing last, ends the run. A value is
        // never checked against option names, so "--out --key" makes "--key" the output folder.
        if (target == nullptr || i + 1 >= args.size()) {
            err << "publish: unknown option or missing value: " << args[i] << "\n" << kUsage;
            return 2;
        }
        *target = args[++i];
    }
    if (options.manifestPath.empty() || options.outFolder.empty() || options.keyFile.empty()) {
        err << "publish: --manifest, --out and --key are needed\n" << kUsage;
        return 2;
    }
    // The check waits until every argument is read, so --expires may come before --manifest-key.
    // Without --expires, options keeps its own default lifetime.
    if (!expires.empty()) {
        const auto lifetime = ParseLifetime(expires);
        if (!lifetime || options.manifestKeyFile.empty()) {
            err << "publish: --expires needs --manifest-key and a time like 7d, 36h or 90m, not "
                << expires << "\n";
            return 2;
        }
        options.manifestLifetimeSeconds = *lifetime;
    }
    PublishReport report;
    std::string error;
    if (!Publish(options, report, error)) {
        err << "publish: " << error << "\n";
        return 1;
    }
    // Warnings are printed only after a successful run; on failure nothing from the report is
    // shown.
    for (const auto& warning : report.warnings) {
        err << "publish: warning: " << warning << "\n";
    }
    for (const auto& name : report.written) {
        out << "  written  " << name << "\n";
    }
    for (const auto& name : report.removed) {
        out << "  removed  " << name << "\n";
    }
    out << "publish: " << report.written.size() << " written, " << report.unchanged
        << " unchanged, " << report.removed.size() << " removed in " << options.outFolder << "\n";
    if (report.keyCreated) {
        out << "publish: new signing key in " << options.keyFile << " (public key in "
            << options.keyFile << ".pub)\n";
    }
    out << "publish: signing public key " << report.publicKeyHex << "\n";
    // The manifest lines appear only when Publish filled in the manifest public key, which it does
    // only when a manifest key file was given.
    if (!report.manifestPublicKeyHex.empty()) {
        if (report.manifestKeyCreated) {
            out << "publish: new manifest key in " << options.manifestKeyFile << "\n";
        }
        out << "publish: manifest serial " << report.manifestSerial << ", expires "
            << FormatUtcTime(report.manifestExpires) << ", public key "
            << report.manifestPublicKeyHex << "\n";
    }
    if (!options.installSetPath.empty()) {
        out << "publish: installation settings written to " << options.installSetPath << "\n";
    }
    return 0;
}

}  // namespace kaldra::publish
