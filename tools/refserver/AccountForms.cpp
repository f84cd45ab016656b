/*
 * Parses and answers the client's login and data posts for the reference server. Each body is cut
 * apart from its right end: first the signature, then for data posts the action and hex payload,
 * then the password digest, which leaves the raw user name after "u=". The signing text of the
 * parsed form must hash with MD5 to the sent signature before any password check. That check goes
 * through the login throttle and then the account store, and its result picks the one-line reply.
 */
#include "refserver/AccountForms.h"

#include "support/Md5.h"

namespace kaldra::refserver {
namespace {

constexpr std::size_t kDigestLength = 32;

// An empty text counts as hex here; callers check lengths themselves.
bool IsHex(std::string_view text) {
    for (const char c : text) {
        const bool digit = c >= '0' && c <= '9';
        const bool lower = c >= 'a' && c <= 'f';
        const bool upper = c >= 'A' && c <= 'F';
        if (!digit && !lower && !upper) {
            return false;
        }
    }
    return true;
}

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'F') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return out;
}

// Cuts "<name>" + 32 hex digits off the end of text.
std::optional<std::string> TakeDigestField(std::string_view& text, std::string_view name) {
    // Example: for "u=bob&p=<32 hex>&s=<32 hex>" and name "&s=", need is 35, and the three
    // characters before the last 32 must be "&s=". On success text is left as "u=bob&p=<32 hex>";
    // on failure it is not touched.
    const std::size_t need = name.size() + kDigestLength;
    if (text.size() < need || text.substr(text.size() - need, name.size()) != name) {
        return std::nullopt;
    }
    const std::string_view digest = text.substr(text.size() - kDigestLength);
    if (!IsHex(digest)) {
        return std::nullopt;
    }
    text.remove_suffix(need);
    return std::string(digest);
}

bool TakeSuffix(std::string_view& text, std::string_view suffix) {
    if (text.size() < suffix.size() || text.substr(text.size() - suffix.size()) != suffix) {
        return false;
    }
    text.remove_suffix(suffix.size());
    return true;
}

std::optional<std::string> TakeUser(std::string_view text) {
    // A zero-byte name is refused; any other bytes after "u=", "&" and "=" included, are kept as
    // the user name.
    if (text.substr(0, 2) != "u=" || text.size() == 2) {
        return std::nullopt;
    }
    return std::string(text.substr(2));
}

bool SignatureMatches(std::string_view signingText, std::string_view signature) {
    // The signature may arrive in either case and is lowered before the compare, so a match needs
    // Md5Hex to give lower-case hex.
    return Md5Hex(signingText) == Lower(signature);
}

// The user name travels raw and is signed as sent.
template <typename Form, typename SigningText>
bool CheckSignature(const Form& form, SigningText signingText) {
    return SignatureMatches(signingText(form), form.signature);
}

// The password check behind the throttle.
AccountStore::CheckResult ThrottledCheck(AccountStore& store, LoginThrottle& throttle,
                                         std::string_view address, std::string_view user,
                                         std::string_view digest) {
    // A throttled check returns Busy before the store is touched. A Busy from the store's own
    // limit is not recorded, so only real outcomes count toward the throttle.
    if (!throttle.MayCheck(address, user)) {
        return AccountStore::CheckResult::Busy;
    }
    const AccountStore::CheckResult result = store.CheckPassword(user, digest);
    if (result != AccountStore::CheckResult::Busy) {
        throttle.Record(address, user, result == AccountStore::CheckResult::Ok);
    }
    return result;
}

}  // namespace

std::optional<std::string> FormDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%') {
            // A "%" needs two characters after it: "%41" gives one byte, while a "%4" at the end
            // or a "%zz" makes the whole decode fail.
            const auto byte =
                i + 2 < text.size() ? HexDecodeStrict(text.substr(i + 1, 2)) : std::nullopt;
            if (!byte) {
                return std::nullopt;
            }
            out += *byte;
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::optional<LoginForm> ParseLoginBody(std::string_view body) {
    LoginForm form;
    // Each step runs only if the one before it succeeded, so the fields come off in the order s,
    // p, then u.
    auto s = TakeDigestField(body, "&s=");
    auto p = s ? TakeDigestField(body, "&p=") : std::nullopt;
    auto u = p ? TakeUser(body) : std::nullopt;
    if (!u) {
        return std::nullopt;
    }
    form.user = std::move(*u);
    form.digest = std::move(*p);
    form.signature = std::move(*s);
    return form;
}

std::optional<DataForm> ParseDataBody(std::string_view body) {
    DataForm form;
    auto s = TakeDigestField(body, "&s=");
    if (!s) {
        return std::nullopt;
    }
    form.signature = std::move(*s);
    // A download body ends "&a=1&s=...", and an upload ends "&a=0&d=<hex>&s=...", so the payload
    // sits between the action and the signature.
    if (TakeSuffix(body, "&a=1")) {
        form.upload = false;
    } else {
        // The hex text holds no "&", so the last "&d=" starts it.
        const std::size_t d = body.rfind("&d=");
        if (d == std::string_view::npos) {
            return std::nullopt;
        }
        // An empty payload after "&d=" parses here; AnswerData turns it down later.
        form.hex = std::string(body.substr(d + 3));
        body = body.substr(0, d);
        if (!TakeSuffix(body, "&a=0")) {
            return std::nullopt;
        }
        form.upload = true;
    }
    auto p = TakeDigestField(body, "&p=");
    auto u = p ? TakeUser(body) : std::nullopt;
    if (!u) {
        return std::nullopt;
    }
    form.user = std::move(*u);
    form.digest = std::move(*p);
    return form;
}

std::string LoginSigningText(const LoginForm& form) {
    // The fields go in the order they were sent, with the user name as raw bytes; any change here
    // stops every client signature from matching.
    return std::string(kGameId) + "u=" + form.user + "p=" + form.digest + "vexil";
}

std::string DataSigningText(const DataForm& form) {
    std::string text = std::string(kGameId) + "u=" + form.user + "p=" + form.digest + "vexil";
    // Example: an upload of hex "0A" signs "...vexil00A", and a download signs "...vexil1".
    return form.upload ? text + "0" + form.hex : text + "1";
}

std::string HexEncodeUpper(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        out.push_back(kDigits[b >> 4]);
        out.push_back(kDigits[b & 0x0F]);
    }
    return out;
}

std::optional<std::string> HexDecodeStrict(std::string_view hex) {
    if (hex.size() % 2 != 0 || !IsHex(hex)) {
        return std::nullopt;
    }
    auto nibble = [](char c) {
        if (c <= '9') {
            return c - '0';
        }
        // Setting bit 0x20 maps 'A'-'F' onto 'a'-'f', so both cases give 10 to 15; IsHex has
        // already ruled out any other character.
        return (c | 0x20) - 'a' + 10;
    };
    std::string out;
    out.reserve(hex.size() / 2);
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        out.push_back(static_cast<char>(nibble(hex[i]) << 4 | nibble(hex[i + 1])));
    }
    return out;
}

std::string AnswerLogin(AccountStore& store, LoginThrottle& throttle, std::string_view address,
                        std::string_view body) {
    auto form = ParseLoginBody(body);
    // A malformed body and a bad signature both get 102, and neither one reaches the throttle or
    // the store.
    if (!form || !CheckSignature(*form, LoginSigningText)) {
        return std::string(kReplyBadRequest);
    }
    switch (ThrottledCheck(store, throttle, address, form->user, form->digest)) {
        case AccountStore::CheckResult::Ok:
            return std::string(kReplyOk);
        case AccountStore::CheckResult::Busy:
            return std::string(kReplyBusy);
        case AccountStore::CheckResult::Wrong:
            break;
    }
    return std::string(kReplyWrongLogin);
}

std::string AnswerData(AccountStore& store, LoginThrottle& throttle, std::string_view address,
                       std::string_view body, std::size_t backupLimit) {
    auto form = ParseDataBody(body);
    if (!form || !CheckSignature(*form, DataSigningText)) {
        return std::string(kReplyBadRequest);
    }
    // Refuse an oversized archive before the slow password check.
    if (form->upload && form->hex.size() / 2 > backupLimit) {
        // Example: with backupLimit 1000, 2002 hex digits stand for 1001 bytes and get 103 before
        // any password check.
        return std::string(kReplyTooLarge);
    }
    switch (ThrottledCheck(store, throttle, address, form->user, form->digest)) {
        case AccountStore::CheckResult::Ok:
            break;
        case AccountStore::CheckResult::Busy:
            return std::string(kReplyBusy);
        case AccountStore::CheckResult::Wrong:
            return std::string(kReplyWrongLogin);
    }
    if (!form->upload) {
        const auto archive = store.LoadBackup(form->user);
        // The reply is "101|" followed by the backup in upper-case hex, or just "101|" when the
        // account has no backup.
        return std::string(kReplyOk) + "|" + (archive ? HexEncodeUpper(*archive) : std::string());
    }
    const auto archive = HexDecodeStrict(form->hex);
    // Odd-length, non-hex or empty payloads are turned down only after the password has passed.
    if (!archive || archive->empty()) {
        return std::string(kReplyBadRequest);
    }
    return store.SaveBackup(form->user, *archive) ? std::string(kReplyOk)
                                                  : std::string(kReplyStoreFailed);
}

}  // namespace kaldra::refserver
