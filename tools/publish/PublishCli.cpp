#include "publish/PublishCli.h"

#include <iostream>

#include "publish/Publisher.h"

namespace kaldra::publish {
namespace {

constexpr const char* kUsage =
    "usage: publish --manifest FILE --out DIR --key FILE [--source DIR]\n"
    "               [--base-url URL] [--mirror-url URL] [--install-set FILE]\n"
    "  Writes the server tree for the plugins in --source (default: plugins/ beside\n"
    "  the manifest) into --out. --key is the Ed25519 signing key, created with\n"
    "  KEY.pub when missing; keep it out of the served tree. --install-set writes the\n"
    "  client's installation settings for this deployment.\n";

}  // namespace

int RunPublishCli(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    PublishOptions options;
    const std::pair<const char*, std::string*> known[] = {
        {"--manifest", &options.manifestPath},
        {"--out", &options.outFolder},
        {"--key", &options.keyFile},
        {"--source", &options.sourceFolder},
        {"--base-url", &options.baseUrl},
        {"--mirror-url", &options.mirrorBaseUrl},
        {"--install-set", &options.installSetPath},
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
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
    PublishReport report;
    std::string error;
    if (!Publish(options, report, error)) {
        err << "publish: " << error << "\n";
        return 1;
    }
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
    if (!options.installSetPath.empty()) {
        out << "publish: installation settings written to " << options.installSetPath << "\n";
    }
    return 0;
}

}  // namespace kaldra::publish
