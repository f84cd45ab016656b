#pragma once
// How the last check's version lists came: both fetched and deciphered, or
// how the first one failed. Shown as the number it has always had: 0, the
// download result's number, or -2 for a list that could not be deciphered.

#include "net/CHttpDownloader.h"

namespace kaldra {

enum class ListOutcome {
    Fetched,         // both lists fetched and deciphered
    DownloadFailed,  // a list's download failed; download says how
    NotDeciphered,   // downloaded, but no key, a wrong key or a temp file not written
};

struct ListResult {
    ListOutcome outcome = ListOutcome::Fetched;
    // The engine's result, for DownloadFailed only.
    DownloadResult download = kDownloadDone;

    static ListResult DownloadFailed(DownloadResult result) {
        return {ListOutcome::DownloadFailed, result};
    }
    static ListResult NotDeciphered() { return {ListOutcome::NotDeciphered, kDownloadDone}; }

    bool Failed() const { return outcome != ListOutcome::Fetched; }
    // The number logs and the plan command show.
    int Number() const {
        switch (outcome) {
            case ListOutcome::Fetched:
                return 0;
            case ListOutcome::DownloadFailed:
                return DownloadResultNumber(download);
            case ListOutcome::NotDeciphered:
                return -2;
        }
        return 0;
    }

    friend bool operator==(const ListResult&, const ListResult&) = default;
};

}  // namespace kaldra
