#include <ostream>

#include "cli/Commands.h"
#include "net/LatencyProbe.h"

namespace kaldra::cli {

// "probe ADDRESS": one probe, its text on standard output. "probe": the two
// start-up probes of the installation, one line per download line.
int RunProbeCommand(CliContext& ctx, Args args) {
    if (args.size() > 1) {
        ctx.err << "usage: morvikcj probe [ADDRESS]\n";
        return 2;
    }
    if (args.size() == 1) {
        std::string text;
        if (!ProbeLatency(args[0], text)) {
            ctx.err << "morvikcj: no probe of '" << args[0]
                    << "' (a dotted IPv4 address and the system's ping are needed)\n";
            return 1;
        }
        ctx.out << text << "\n";
        return 0;
    }
    LatencyTexts texts;
    StartupProbes(ctx.programFolder, texts).Wait();
    ctx.out << "telecom " << texts.Get(kTelecomLine) << "\n"
            << "netcom " << texts.Get(kNetcomLine) << "\n";
    return 0;
}

}  // namespace kaldra::cli
