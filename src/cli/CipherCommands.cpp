/*
 * Implements the md5, base64, encrypt and decrypt commands. Usage errors return 2 and failures
 * return 1. The file cipher takes its key from --key, or from the plugin-list install setting when
 * no key is given.
 */
#include <ostream>

#include "cli/Commands.h"
#include "config/InstallSettings.h"
#include "support/Base64.h"
#include "support/FileCipher.h"
#include "support/Md5.h"

namespace kaldra::cli {
namespace {

int Usage(CliContext& ctx, std::string_view usage) {
    ctx.err << "usage: morvikcj " << usage << "\n";
    return 2;
}

int RunFileCipher(CliContext& ctx, Args args, bool encrypt) {
    const std::string_view usage =
        encrypt ? "encrypt [--key TEXT] SRC DST" : "decrypt [--key TEXT] SRC DST";
    // --key is taken out before the positional arguments are counted.
    const std::optional<std::string> givenKey = TakeOption(args, "--key");
    const bool keyGiven = givenKey.has_value();
    std::string key = givenKey.value_or("");
    if (args.size() != 2) {
        return Usage(ctx, usage);
    }
    if (!keyGiven) {
        key = install::ReadInstallSetting(ctx.programFolder, install::kPluginListKey);
    }
    // An empty --key and a missing install setting get separate messages.
    if (key.empty() && keyGiven) {
        ctx.err << "morvikcj: the key given with --key is empty\n";
        return 1;
    }
    if (key.empty()) {
        ctx.err << "morvikcj: no key: " << install::kPluginListKey << " is missing from "
                << install::InstallSetPath(ctx.programFolder) << " (or give --key TEXT)\n";
        return 1;
    }
    const Status done =
        encrypt ? EncryptFile(args[0], args[1], key) : DecryptFile(args[0], args[1], key);
    // The operation's own result: 1 done, 0 failed.
    ctx.out << (done ? 1 : 0) << "\n";
    // After the 0 line, the error detail goes to err.
    if (!done) {
        ctx.err << "morvikcj: " << (encrypt ? "encrypt" : "decrypt") << " failed: " << done.error()
                << "\n";
        return 1;
    }
    return 0;
}

}  // namespace

int RunMd5Command(CliContext& ctx, Args args) {
    // --text hashes the given text and not a file; any other argument with it is a usage error.
    if (const auto text = TakeOption(args, "--text")) {
        if (!args.empty()) {
            return Usage(ctx, "md5 FILE | md5 --text TEXT");
        }
        ctx.out << Md5Hex(*text) << "\n";
        return 0;
    }
    if (args.size() != 1) {
        return Usage(ctx, "md5 FILE | md5 --text TEXT");
    }
    const std::string digest = Md5FileHex(args[0]);
    // An empty digest is read as a file that could not be read.
    if (digest.empty()) {
        ctx.err << "morvikcj: cannot read " << args[0] << "\n";
        return 1;
    }
    ctx.out << digest << "\n";
    return 0;
}

int RunBase64Command(CliContext& ctx, Args args) {
    if (args.size() != 1) {
        return Usage(ctx, "base64 TEXT");
    }
    ctx.out << Base64Encode(args[0]) << "\n";
    return 0;
}

int RunEncryptCommand(CliContext& ctx, Args args) {
    return RunFileCipher(ctx, std::move(args), true);
}

int RunDecryptCommand(CliContext& ctx, Args args) {
    return RunFileCipher(ctx, std::move(args), false);
}

}  // namespace kaldra::cli
